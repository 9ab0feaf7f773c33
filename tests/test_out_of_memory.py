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

import pytest

from conftest import KELTRA, RP
from helpers import RECORD_LENGTH, drain, open_terminal, take_terminal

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

LOADER_FAILURES = (b"error while loading shared libraries", b"cannot allocate TLS")

pytestmark = pytest.mark.skipif(
    b"__asan_init" in KELTRA.read_bytes(),
    reason="a program built with AddressSanitizer cannot run under a limit of its address space")


def environment(padding=0):
    # The padding moves where in keltra's memory the limit falls by less than a step.
    env = dict(os.environ, PATH=f"{RP.parent}:/usr/bin:/bin", TERM="xterm",
               KELTRA_TEST_PADDING="x" * padding)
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
                             env=environment(padding), preexec_fn=limited(limit),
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
                               cwd=workdir, env=environment(padding), start_new_session=True,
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
    if status == 127 and any(failure in errors for failure in LOADER_FAILURES):
        return None  # the system's loader, before keltra runs at all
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
        if not (status == 127 and any(failure in errors for failure in LOADER_FAILURES)):
            return max(LOWEST, limit - COARSE_STEP)
    pytest.fail("keltra never started under any limit")


# A window where a fault shows can be narrower than a step: the sweep is made four times,
# each shifted by a quarter step.
PADDINGS = [0, STEP // 4, STEP // 2, 3 * STEP // 4]


@pytest.mark.parametrize("padding", PADDINGS)
@pytest.mark.parametrize("run", [piped_run, pty_run], ids=["piped", "terminal"])
def test_no_limit_of_memory_makes_keltra_crash(workdir, run, padding):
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
