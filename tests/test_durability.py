# SPDX-License-Identifier: MIT
"""The list file's data is on the disk before keltra says the list is created, before the
break ending's "*Break*" and before a failure's message: watched with strace on the real
binary, each case in a fresh directory."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import KELTRA, counting_generator
from helpers import RECORD_LENGTH, record, tracing, wait_until

pytestmark = pytest.mark.skipif(tracing() is not None, reason=str(tracing()))

CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)$")


def traced(workdir: Path, tmp_path: Path, generator: Path):
    """keltra started under strace, which writes the system calls that matter to a file."""
    log = tmp_path / "calls"
    # The leak checker of a sanitizer build cannot work under strace.
    environment = {"PATH": f"{generator}:/usr/bin:/bin", "ASAN_OPTIONS": "detect_leaks=0"}
    command = ["strace", "-f", "-qq", "-e", "signal=none", "-e",
               "trace=openat,fdatasync,fsync,write,pwritev2", "-s", "65536", "-o", str(log), str(KELTRA)]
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


# keltra writes a pipe with pwritev2 (a write that never blocks) where the system has it.
SAME_CALLS = {"write": ("write", "pwritev2")}


def first_call(calls, name, text=""):
    return next(i for i, (called, arguments) in enumerate(calls)
                if called in SAME_CALLS.get(name, (name,)) and text in arguments)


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
    wait_until(started.exists, "the third generator never ran")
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


# A sync the system answers with an error, injected into keltra's own call, and what keltra
# must then say. Only EINVAL (a file that cannot be synced by its nature) is let through.
SYNC_ERRORS = {
    "fdatasync EROFS": ("fdatasync", "EROFS", b"Permission denied: PWord.dbf: Read-only file system"),
    "fdatasync EIO": ("fdatasync", "EIO", b"Device I/O error: PWord.dbf: Input/output error"),
    "fdatasync ENOSPC": ("fdatasync", "ENOSPC", b"Disk full: PWord.dbf: No space left on device"),
    "directory fsync EROFS": ("fsync", "EROFS", b"Permission denied: PWord.dbf: Read-only file system"),
    "directory fsync EIO": ("fsync", "EIO", b"Device I/O error: PWord.dbf: Input/output error"),
    "fdatasync EINVAL": ("fdatasync", "EINVAL", None),
    "directory fsync EINVAL": ("fsync", "EINVAL", None),
}


@pytest.mark.parametrize("case", SYNC_ERRORS)
def test_a_failed_sync_is_a_failure_never_created(workdir, tmp_path, case):
    call, error, said = SYNC_ERRORS[case]
    environment = {"PATH": f"{counting_generator(tmp_path)}:/usr/bin:/bin",
                   "ASAN_OPTIONS": "detect_leaks=0"}
    completed = subprocess.run(
        ["strace", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync,fsync", "-e",
         f"inject={call}:error={error}", str(KELTRA)],
        input=b"3\n", capture_output=True, cwd=workdir, env=environment, timeout=120)
    if said is None:
        assert completed.returncode == 0, completed.stderr
        assert b"PWord.dbf Created." in completed.stdout
        return
    assert completed.returncode == 1
    assert completed.stderr == b"keltra: " + said + b"\n"
    assert b"Created." not in completed.stdout


@pytest.fixture
def ext4_that_fails():
    """An ext4 file system on a loop device, mounted to become read-only on an error, and the
    file that makes it meet one; or a skip that says why there is none."""
    if os.geteuid() != 0:
        pytest.skip("needs root to mount a file system")
    for tool in ("losetup", "mkfs.ext4", "mount", "umount"):
        if shutil.which(tool) is None:
            pytest.skip(f"needs {tool}")
    scratch = Path(tempfile.mkdtemp(prefix="keltra-ext4-"))
    image = scratch / "image"
    with image.open("wb") as made:
        made.truncate(16 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", str(image)], check=True, capture_output=True)
    attached = subprocess.run(["losetup", "--find", "--show", str(image)], capture_output=True,
                              text=True)
    if attached.returncode != 0:
        shutil.rmtree(scratch)
        pytest.skip("no loop device here: " + attached.stderr.strip())
    device = attached.stdout.strip()
    mount_point = scratch / "mnt"
    mount_point.mkdir()
    mounted = subprocess.run(["mount", "-t", "ext4", "-o", "errors=remount-ro", device,
                              str(mount_point)], capture_output=True, text=True)
    try:
        if mounted.returncode != 0:
            pytest.skip("cannot mount ext4 here: " + mounted.stderr.strip())
        trigger = Path("/sys/fs/ext4") / Path(device).name / "trigger_fs_error"
        if not trigger.exists():
            pytest.skip(f"this kernel has no {trigger}")
        yield mount_point, trigger
    finally:
        if mounted.returncode == 0:
            subprocess.run(["umount", str(mount_point)], check=False)
        subprocess.run(["losetup", "--detach", device], check=False)
        shutil.rmtree(scratch, ignore_errors=True)


def test_a_file_system_that_fails_before_the_sync_is_a_failure(tmp_path, ext4_that_fails):
    # keltra's first sync waits 5 s before it starts (strace holds it); meanwhile, once all 20
    # records are written, the file system meets an error and becomes read-only.
    mount_point, trigger = ext4_that_fails
    work = mount_point / "work"
    work.mkdir()
    environment = {"PATH": f"{counting_generator(tmp_path)}:/usr/bin:/bin",
                   "ASAN_OPTIONS": "detect_leaks=0"}
    process = subprocess.Popen(
        ["strace", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync,fsync", "-e",
         "inject=fdatasync:delay_enter=5000000:when=1", str(KELTRA)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=work,
        env=environment)
    process.stdin.write(b"20\n")
    process.stdin.close()
    deadline = time.monotonic() + 60
    list_file = work / "PWord.dbf"
    while not (list_file.exists() and list_file.stat().st_size == 20 * RECORD_LENGTH):
        assert process.poll() is None, process.stderr.read()
        assert time.monotonic() < deadline, "keltra never wrote its 20 records"
        time.sleep(0.005)
    trigger.write_text("keltra test\n")
    out = process.stdout.read()
    err = process.stderr.read()
    assert process.wait(timeout=60) == 1
    assert err == b"keltra: Permission denied: PWord.dbf: Read-only file system\n"
    assert b"Created." not in out
