"""The list file's data is on the disk before keltra says the list is created, before the
break ending's "*Break*" and before a failure's message: watched with strace on the real
binary, each case in a fresh directory."""

import os
import re
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import KELTRA, counting_generator, record

pytestmark = pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace")

CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)$")


def traced(workdir: Path, tmp_path: Path, generator: Path):
    """keltra started under strace, which writes the system calls that matter to a file."""
    log = tmp_path / "calls"
    # The leak checker of a sanitizer build cannot work under strace.
    environment = {"PATH": f"{generator}:/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0"}
    command = ["strace", "-f", "-qq", "-e", "signal=none", "-e",
               "trace=openat,fdatasync,fsync,write", "-s", "65536", "-o", str(log), str(KELTRA)]
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=workdir, env=environment)
    return process, log


def keltras_calls(log: Path):
    """The calls keltra itself made, in order, as (name, arguments): the first process in
    the log is keltra; the others are the interpreter and the generator."""
    calls = [CALL.match(line).groups() for line in log.read_text().splitlines()
             if CALL.match(line)]
    keltra = calls[0][0]
    return [(name, arguments) for pid, name, arguments in calls if pid == keltra]


def first_call(calls, name, text=""):
    return next(i for i, (called, arguments) in enumerate(calls)
                if called == name and text in arguments)


def syncs(calls):
    return [name for name, _ in calls if name in ("fdatasync", "fsync")]


def test_the_records_are_on_the_disk_before_the_list_is_said_to_be_created(workdir, tmp_path):
    process, log = traced(workdir, tmp_path, counting_generator(tmp_path))
    process.communicate(b"20\n", timeout=120)
    assert process.returncode == 0
    calls = keltras_calls(log)
    assert syncs(calls) == ["fdatasync", "fsync"], "the data and, for a new file, its name"
    assert first_call(calls, "fdatasync") < first_call(calls, "write", "PWord.dbf Created.")


def test_an_existing_list_file_has_only_its_data_synced(workdir, tmp_path):
    (workdir / "PWord.dbf").write_bytes(record(1, b"old"))
    process, log = traced(workdir, tmp_path, counting_generator(tmp_path))
    process.communicate(b"5\n", timeout=120)
    assert process.returncode == 0
    assert syncs(keltras_calls(log)) == ["fdatasync"]


def test_the_records_are_on_the_disk_before_the_break_ending_says_break(workdir, tmp_path):
    started = tmp_path / "started"
    generator = counting_generator(tmp_path, f"[ $n = 3 ] && touch {started} && sleep 1")
    process, log = traced(workdir, tmp_path, generator)
    process.stdin.write(b"5\n")
    process.stdin.flush()
    deadline = time.monotonic() + 60
    while not started.exists():
        assert time.monotonic() < deadline, "the third generator never ran"
        time.sleep(0.01)
    strace = Path(f"/proc/{process.pid}/task/{process.pid}/children").read_text().split()
    os.kill(int(strace[0]), signal.SIGINT)
    out, _ = process.communicate(timeout=60)
    assert out.endswith(b"*Break*")
    calls = keltras_calls(log)
    assert first_call(calls, "fdatasync") < first_call(calls, "write", "*Break*")
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1") + record(2, b"pw2")


def test_the_records_are_on_the_disk_before_a_failure_is_said(workdir, tmp_path):
    generator = counting_generator(tmp_path, '[ $n = 3 ] && printf "   "')
    process, log = traced(workdir, tmp_path, generator)
    _, err = process.communicate(b"5\n", timeout=120)
    assert err == b"keltra: Input past end of file\n"
    calls = keltras_calls(log)
    assert first_call(calls, "fdatasync") < first_call(calls, "write", "keltra: Input past")
