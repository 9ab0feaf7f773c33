# SPDX-License-Identifier: MIT
"""Only what is the run's: keltra ends what the interpreter left running, also without /proc,
and leaves alone the children it had before it started the interpreter (a job of the shell
that started it, a logger of its output). The interpreter gets standard input, output and
error alone, and the signal handling the user's shell gave keltra, also SIGCHLD found
ignored, which keltra itself takes back so that the interpreter's status is never lost."""

import os
import shutil
import signal
import subprocess
import uuid

import pytest

from conftest import KELTRA, RP, write_generator
from helpers import RECORD_LENGTH, record, without_proc
from test_leftovers import described, processes_marked
from machine import skip_without

# Far longer than a run of a few entries takes, leftovers ended after half a second each;
# only a run held by what it left behind takes that long.
HELD = 30


def environment(generator_dir=None, **extra):
    env = dict(os.environ, PATH=f"{generator_dir or RP.parent}:/usr/bin:/bin", KELTRA=str(KELTRA))
    env.pop("COMSPEC", None)
    env.update(extra)
    return env


def list_of(directory, count):
    data = (directory / "PWord.dbf").read_bytes()
    assert len(data) == count * RECORD_LENGTH, data
    return data


# What the generator leaves behind, once it has started (it says so through a FIFO): a
# process that ends when asked, and one that ignores SIGTERM and must be killed.
LEFTOVERS = {
    "sleep": "",
    "ignores SIGTERM": 'trap "" TERM; ',
}
LEAVE = ("started=$(mktemp -u) && mkfifo \"$started\"\n"
         "sh -c '{ignore}echo > \"$0\"; exec sleep {held}' \"$started\" &\n"
         "read -r _ < \"$started\"; rm -f \"$started\"\n")


@pytest.mark.parametrize("proc", ["with /proc", "without /proc"])
@pytest.mark.parametrize("leftover", list(LEFTOVERS))
def test_what_the_interpreter_left_running_is_ended_within_the_bound(workdir, tmp_path, proc,
                                                                     leftover):
    skip_without("subreaper")
    seen = tmp_path / "seen"
    generator = write_generator(
        tmp_path / "gen",
        f"[ -e /proc/self/stat ] && echo proc >> {seen} || echo none >> {seen}\n"
        "printf 'pw1\\r\\n'\n" + LEAVE.format(ignore=LEFTOVERS[leftover], held=HELD))
    mark = f"KELTRA_TEST_RUN={uuid.uuid4().hex}"
    env = environment(generator, **dict([mark.split("=")]))
    command = [str(KELTRA)] if proc == "with /proc" else without_proc([str(KELTRA)])
    try:
        # Standard output and error are files: a leftover holds them open.
        with open(tmp_path / "out", "wb") as out, open(tmp_path / "err", "wb") as err:
            run = subprocess.run(command, input=b"3\n", stdout=out, stderr=err, cwd=workdir,
                                 env=env, timeout=HELD - 5)
        left = processes_marked(mark.encode())
        assert left == [], described(left)
    finally:
        for pid in processes_marked(mark.encode()):
            os.kill(pid, signal.SIGKILL)
    assert run.returncode == 0, (tmp_path / "err").read_bytes()
    assert seen.read_text().split() == (["proc"] if proc == "with /proc" else ["none"]) * 3
    assert len(list_of(workdir, 3)) == 3 * RECORD_LENGTH


@pytest.mark.parametrize("proc", ["with /proc", "without /proc"])
def test_a_child_keltra_had_before_is_left_alone(workdir, tmp_path, proc):
    pid_file = tmp_path / "sleep.pid"
    command = ["/bin/sh", "-c", f'sleep {HELD} & echo $! > {pid_file}; exec "$KELTRA"']
    if proc == "without /proc":
        command = without_proc(command)
    # Standard output and error are files: the sleep holds them open.
    with open(tmp_path / "out", "wb") as out, open(tmp_path / "err", "wb") as err:
        run = subprocess.run(command, input=b"5\n", stdout=out, stderr=err, cwd=workdir,
                             env=environment(), timeout=HELD - 5)
    sleeper = int(pid_file.read_text())
    try:
        assert run.returncode == 0, (tmp_path / "err").read_bytes()
        assert len(list_of(workdir, 5)) == 5 * RECORD_LENGTH
        os.kill(sleeper, 0)  # still there: ProcessLookupError otherwise
        with open(f"/proc/{sleeper}/stat") as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        assert state != "Z", "the sleep was ended"
    finally:
        os.kill(sleeper, signal.SIGKILL)


def test_a_logger_of_keltras_output_that_the_shell_started_is_left_alone(workdir, tmp_path):
    log = tmp_path / "log"
    run = subprocess.run(["bash", "-c", f'exec > >(tee {log}); exec "$KELTRA"'], input=b"20\n",
                         capture_output=True, cwd=workdir, env=environment(), timeout=HELD)
    assert run.returncode == 0, run.stderr
    assert len(list_of(workdir, 20)) == 20 * RECORD_LENGTH
    assert run.stdout.endswith(b"PWord.dbf Created.\r\nand placed in the current directory.\r\n")
    assert log.read_bytes() == run.stdout


# An interpreter that tells what it was given: its open descriptors and the signals it has
# ignored, one line of each in the file named by PROBE_REPORT; then it writes a password.
PROBE = """#!/usr/bin/python3
import os
fds = []
for fd in range(1024):
    try:
        os.fstat(fd)
        fds.append(fd)
    except OSError:
        pass
with open("/proc/self/status") as status:
    ignored = next(int(line.split()[1], 16) for line in status if line.startswith("SigIgn:"))
with open(os.environ["PROBE_REPORT"], "a") as report:
    report.write(" ".join(map(str, fds)) + "\\n")
    report.write(" ".join(str(n) for n in range(1, 65) if ignored >> (n - 1) & 1) + "\\n")
os.write(1, b"pw1\\r\\n")
"""


def probe_interpreter(tmp_path):
    path = tmp_path / "probe"
    path.write_text(PROBE)
    path.chmod(0o755)
    return path


def ignoring_child_endings():
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)


@pytest.mark.parametrize("child_endings", ["handled", "found ignored"])
def test_the_interpreter_gets_the_standard_descriptors_and_the_shells_signal_handling(
        workdir, tmp_path, child_endings):
    report = tmp_path / "report"
    env = environment(COMSPEC=str(probe_interpreter(tmp_path)), PROBE_REPORT=str(report))
    # keltra itself holds more: one descriptor it was given beyond the standard three.
    given = os.open(os.devnull, os.O_RDONLY)
    try:
        run = subprocess.run([str(KELTRA)], input=b"2\n", capture_output=True, cwd=workdir,
                             env=env, timeout=HELD, pass_fds=(given,),
                             preexec_fn=ignoring_child_endings
                             if child_endings == "found ignored" else None)
    finally:
        os.close(given)
    assert run.returncode == 0, run.stderr
    lines = report.read_text().splitlines()
    assert lines[0::2] == ["0 1 2"] * 2
    ignored = [set(map(int, line.split())) for line in lines[1::2]]
    for signals in ignored:
        assert (signal.SIGCHLD in signals) == (child_endings == "found ignored"), signals
    assert list_of(workdir, 2) == record(1, b"pw1") + record(2, b"pw1")


# An interpreter that ends by the interrupt key's signal, as a generator stopped by Ctrl+C
# does.
INTERRUPTED = "#!/bin/sh\nkill -INT $$\n"


@pytest.mark.parametrize("case", ["not found", "interrupted"])
def test_sigchld_found_ignored_loses_no_status_of_the_interpreter(workdir, tmp_path, case):
    program = KELTRA
    if case == "not found":
        # A copy of keltra in a directory without RP.COM beside it.
        (tmp_path / "alone").mkdir()
        program = tmp_path / "alone" / "keltra"
        shutil.copy2(KELTRA, program)
        env = environment(tmp_path / "alone")
    else:
        interpreter = tmp_path / "interrupted"
        interpreter.write_text(INTERRUPTED)
        interpreter.chmod(0o755)
        env = environment(COMSPEC=str(interpreter))
    run = subprocess.run([str(program)], input=b"3\n", capture_output=True, cwd=workdir,
                         env=env, timeout=HELD, preexec_fn=ignoring_child_endings)
    if case == "not found":
        assert run.returncode == 1
        assert run.stderr.endswith(b"keltra: No usable password from RP.COM: RP.COM was not found "
                                   b"(the command interpreter's exit status 127)\n"), run.stderr
    else:
        assert run.returncode == 0, run.stderr
        assert run.stdout.endswith(b"*Break*"), run.stdout[-80:]
