# SPDX-License-Identifier: MIT
"""Out of memory is the failure "Out of memory", never a crash: keltra started under a limit of
its address space (ulimit -v) swept in steps of 10 KiB across the window where start-up begins
to fail, with the reply piped and on a pseudo-terminal. Every run either makes the list or
fails with status 1 and its reason on standard error; none ends by a signal."""

import os
import resource
import select
import subprocess
import time
from pathlib import Path

import pytest

from conftest import KELTRA, RP
from helpers import RECORD_LENGTH, drain, open_terminal, take_terminal
from machine import starts_under_an_address_space_of

STEP = 10 * 1024
# Limits below which the system's loader cannot even start keltra (its own message, status
# 127): where the sweep begins, found in coarse steps first.
COARSE_STEP = 256 * 1024
LOWEST = 1024 * 1024
HIGHEST = 64 * 1024 * 1024
# The sweep ends after this many normal runs in a row: the window is behind it.
NORMAL_RUNS_AFTER_THE_WINDOW = 20

# A run takes some 10 ms; one that has not ended by then never will.
HANGS_AFTER = 20



def program_loader(program):
    """The system's loader that starts `program` (its ELF program interpreter), read whole:
    its failures are its own texts, which differ from one machine to another."""
    headers = subprocess.run(["readelf", "-l", str(program)], capture_output=True,
                             text=True).stdout
    for line in headers.splitlines():
        if "Requesting program interpreter:" in line:
            return Path(line.split(":", 1)[1].strip(" ]")).read_bytes()
    return b""


LOADER = program_loader(KELTRA)


def refused_by_the_loader(status, errors):
    """Whether the system's loader could not start keltra: status 127 and a message of the
    loader's own ("error while loading shared libraries: ...", or "out of memory" alone as
    i386's says), never one of keltra's."""
    if status != 127 or not errors.endswith(b"\n") or not LOADER:
        return False
    message = errors.splitlines()[-1].removeprefix(str(KELTRA).encode() + b": ")
    return message != b"" and message.split(b": ")[0] in LOADER

pytestmark = pytest.mark.skipif(
    b"__asan_init" in KELTRA.read_bytes(),
    reason="a program built with AddressSanitizer cannot run under a limit of its address space")


def loader_logs(workdir):
    """Where the loader tells what it did (LD_DEBUG_OUTPUT, one file a process)."""
    return workdir.parent / "loader"


def handed_over(workdir):
    """Whether the loader started keltra's own code in the last run: a crash before that (the
    loader's, in its set-up of thread-local storage under the smallest limits) is not
    keltra's."""
    logs = loader_logs(workdir)
    said = b"transferring control: " + str(KELTRA).encode()
    return any(said in log.read_bytes() for log in logs.parent.glob(logs.name + ".*"))


def environment(workdir, padding=0):
    # The padding moves where in keltra's memory the limit falls by less than a step.
    for log in loader_logs(workdir).parent.glob(loader_logs(workdir).name + ".*"):
        log.unlink()
    env = dict(os.environ, PATH=f"{RP.parent}:/usr/bin:/bin", TERM="xterm",
               KELTRA_TEST_PADDING="x" * padding, LD_DEBUG="files",
               LD_DEBUG_OUTPUT=str(loader_logs(workdir)))
    env.pop("COMSPEC", None)
    env.pop("NO_COLOR", None)
    return env


def limited(limit):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return set_limit


def piped_run(workdir, limit, padding=0):
    """keltra under `limit` with "3" piped in: (status, screen, standard error)."""
    for name in ("PWord.dbf", "PWTemp.txt"):
        (workdir / name).unlink(missing_ok=True)
    try:
        run = subprocess.run([str(KELTRA)], input=b"3\n", capture_output=True, cwd=workdir,
                             env=environment(workdir, padding), preexec_fn=limited(limit),
                             timeout=HANGS_AFTER)
    except subprocess.TimeoutExpired as hung:
        return None, hung.stdout or b"", hung.stderr or b""
    return run.returncode, run.stdout, run.stderr


def asleep(pid):
    try:
        stat = open(f"/proc/{pid}/stat").read()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] == "S"


def pty_run(workdir, limit, padding=0):
    """keltra under `limit` on a pseudo-terminal of 80 x 25, "3" typed once the question is
    there, standard error apart: (status, screen, standard error)."""
    for name in ("PWord.dbf", "PWTemp.txt"):
        (workdir / name).unlink(missing_ok=True)
    master, slave = open_terminal()
    set_limit = limited(limit)

    def start():
        take_terminal()
        set_limit()

    process = subprocess.Popen([str(KELTRA)], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                               cwd=workdir, env=environment(workdir, padding), start_new_session=True,
                               preexec_fn=start)
    os.close(slave)
    screen = b""
    typed = False
    answered = False
    deadline = time.monotonic() + HANGS_AFTER
    status = None
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                screen += data
                if not typed and b"(max = 999)? " in screen:
                    os.write(master, b"3\r")
                    typed = True
            # The key prompt after a failure report: one key answers it, once keltra waits
            # for it (asleep after the prompt's short wait, which drops keys typed before).
            if (not answered and b"Hit any key to return to system" in screen
                    and asleep(process.pid)):
                os.write(master, b"x")
                answered = True
            elif process.poll() is not None:
                screen += drain(master)  # what it wrote before it ended
                break
        try:
            status = process.wait(timeout=max(deadline - time.monotonic(), 1))
        except subprocess.TimeoutExpired:
            status = None
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
    errors = process.stderr.read()
    process.stderr.close()
    if b"Hit any key to return to system" in screen and not answered:
        screen += NO_WAIT
    return status, screen, errors


# Added to what a terminal run showed when it ended at the key prompt without its key.
NO_WAIT = b"\n(ended without waiting for the key)"


def verdict(workdir, status, screen, errors, on_terminal):
    """None for a run that ended as it may, else what was wrong."""
    if status is None:
        return "hung"
    if refused_by_the_loader(status, errors):
        return None  # the system's loader, before keltra runs at all
    if status < 0 and not handed_over(workdir):
        return None  # the loader crashed before keltra ran
    if status < 0:
        return f"ended by signal {-status}"
    if b"terminate called" in errors:
        return "terminate called"
    if status == 0:
        list_file = workdir / "PWord.dbf"
        if not list_file.exists() or len(list_file.read_bytes()) != 3 * RECORD_LENGTH:
            return "status 0 without the list of 3"
        return None
    if status != 1 or not errors.startswith(b"keltra: ") or not errors.endswith(b"\n"):
        return f"status {status}, standard error {errors[-100:]!r}"
    report = b"Out of memory in line 0 of module KELTRA"
    if errors == b"keltra: Out of memory\n" and report not in screen:
        return "no failure report on the screen"
    # On a terminal the report ends with the key prompt, which waited for the key.
    if on_terminal and report in screen and \
            b"Hit any key to return to system" not in screen[screen.index(report):]:
        return "no key prompt after the failure report"
    if screen.endswith(NO_WAIT):
        return "no wait for the key"
    return None


def lowest_start(workdir, run):
    """The lowest limit, in coarse steps, at which the loader starts keltra."""
    for limit in range(LOWEST, HIGHEST, COARSE_STEP):
        status, _, errors = run(workdir, limit)
        if not refused_by_the_loader(status, errors):
            return max(LOWEST, limit - COARSE_STEP)
    pytest.fail("keltra never started under any limit")


# A window where a fault shows can be narrower than a step: the sweep is made four times,
# each shifted by a quarter step.
PADDINGS = [0, STEP // 4, STEP // 2, 3 * STEP // 4]


@pytest.mark.parametrize("padding", PADDINGS)
@pytest.mark.parametrize("run", [piped_run, pty_run], ids=["piped", "terminal"])
def test_no_limit_of_memory_makes_keltra_crash(workdir, run, padding):
    if not starts_under_an_address_space_of(HIGHEST):
        pytest.skip(f"a program of keltra's build cannot start here under {HIGHEST >> 20} MiB "
                    "of address space (an emulator reserves more for itself)")
    wrong = []
    seen = {"normal": 0, "out of memory": 0}
    normal_in_a_row = 0
    limit = lowest_start(workdir, run)
    while normal_in_a_row < NORMAL_RUNS_AFTER_THE_WINDOW:
        assert limit < HIGHEST, "keltra never ran normally under any limit"
        status, screen, errors = run(workdir, limit, padding)
        what = verdict(workdir, status, screen, errors, run is pty_run)
        if what is not None:
            wrong.append((limit // 1024, what, errors[-120:]))
        normal_in_a_row = normal_in_a_row + 1 if status == 0 else 0
        if status == 0:
            seen["normal"] += 1
        if b"Out of memory" in errors:
            seen["out of memory"] += 1
        limit += STEP
    assert wrong == []
    assert seen["out of memory"] > 0, "the sweep never met the window where memory runs out"
