# SPDX-License-Identifier: MIT
"""A signal is never lost and never late: each race run many times, with random delays,
on pipes and on a pseudo-terminal, every run ending the way its signal says."""

import os
import random
import select
import signal
import subprocess
import termios
import time

import pytest

from conftest import KELTRA
from helpers import (no_core_files, open_terminal, read_until, record, take_terminal,
                     wait_until)
from machine import skip_without

TRIES = 200
QUESTION_END = b"? "


def random_delay():
    """0 to 5 ms; every other try none at all, so that the signal often comes while keltra is
    still busy with what it was just sent."""
    if random.random() < 0.5:
        time.sleep(random.uniform(0, 0.005))


def environment(tmp_path, interpreter=None):
    env = dict(os.environ, PATH=f"{KELTRA.parent}:/usr/bin:/bin", TERM="xterm")
    env.pop("COMSPEC", None)
    env.pop("NO_COLOR", None)
    if interpreter is not None:
        env["COMSPEC"] = str(interpreter)
    return env


def interpreter(tmp_path, script):
    """A command interpreter (COMSPEC) that runs `script` instead of the command line."""
    path = tmp_path / "interpreter"
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(0o755)
    return path


def read_to_end(fd, deadline):
    seen = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], deadline - time.monotonic())
        if not ready:
            break
        try:
            data = os.read(fd, 65536)
        except OSError:  # a pseudo-terminal whose other side closed
            break
        if not data:
            break
        seen += data
    return seen


class PipedRun:
    """keltra with its reply piped in, caught at the question."""

    def __init__(self, workdir, env):
        self.process = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        cwd=workdir, env=env, preexec_fn=no_core_files)
        self.out = read_until(self.process.stdout.fileno(), QUESTION_END, timeout=30)

    def finish(self, timeout=10):
        deadline = time.monotonic() + timeout
        self.out += read_to_end(self.process.stdout.fileno(), deadline)
        status = self.process.wait(timeout=max(deadline - time.monotonic(), 0.1))
        # A process keltra left behind may hold standard error open: it is read until keltra's
        # own part has come, not until every holder has closed it.
        err = read_to_end(self.process.stderr.fileno(), max(deadline, time.monotonic() + 0.5))
        self.process.stdout.close()
        self.process.stderr.close()
        return status, err


class PtyRun:
    """keltra on a pseudo-terminal of 80 x 25 that is its controlling terminal, caught with
    the cursor shown at the question."""

    def __init__(self, workdir, env):
        self.master, slave = open_terminal()

        def start():
            no_core_files()
            take_terminal()

        self.process = subprocess.Popen([str(KELTRA)], stdin=slave, stdout=slave, stderr=slave,
                                        cwd=workdir, env=env, start_new_session=True,
                                        preexec_fn=start)
        os.close(slave)
        self.out = read_until(self.master, QUESTION_END + b"\x1b[?25h", timeout=30)

    def send(self, keys):
        os.write(self.master, keys)

    def read_until(self, wanted, timeout=10):
        self.out += read_until(self.master, wanted, timeout=timeout)

    def finish(self, timeout=10):
        deadline = time.monotonic() + timeout
        self.out += read_to_end(self.master, deadline)
        status = self.process.wait(timeout=max(deadline - time.monotonic(), 0.1))
        os.close(self.master)
        return status


def wrong(results):
    """The tries that did not end as they should, as (try, what happened)."""
    return [(number, what) for number, what in enumerate(results) if what is not None]


# A long reply keeps keltra busy reading it when the signal comes.
@pytest.mark.parametrize("partial_reply", [b"", b"12", b"1" * 3000])
@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_just_before_the_input_ends_wins_over_the_end(workdir, tmp_path, signal_number,
                                                               partial_reply):
    env = environment(tmp_path)
    results = []
    for _ in range(TRIES):
        run = PipedRun(workdir, env)
        run.process.stdin.write(partial_reply)
        run.process.stdin.flush()
        random_delay()
        run.process.send_signal(signal_number)
        time.sleep(0.001)
        run.process.stdin.close()
        status, err = run.finish()
        if signal_number == signal.SIGINT:
            ok = status == 0 and run.out.endswith(b"*Break*") and err == b""
        else:
            ok = status == -signal_number and err == b""
        results.append(None if ok else (status, err, run.out[-40:]))
    assert wrong(results) == []


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP])
def test_an_ending_signal_right_after_a_key_ends_the_run(workdir, tmp_path, signal_number):
    env = environment(tmp_path)
    results = []
    for _ in range(TRIES):
        run = PtyRun(workdir, env)
        run.send(b"1")
        # keltra has taken the key once its editor shows it: the terminal has nothing left to
        # echo after keltra gives it back.
        run.read_until(b"1")
        random_delay()
        run.process.send_signal(signal_number)
        status = run.finish()
        ok = status == -signal_number and run.out.endswith(b"\x1b[?25h")
        results.append(None if ok else (status, run.out[-60:]))
    assert wrong(results) == []


def test_the_interrupt_key_right_after_a_key_breaks_the_run(workdir, tmp_path):
    env = environment(tmp_path)
    results = []
    for _ in range(TRIES):
        run = PtyRun(workdir, env)
        run.send(b"1")
        random_delay()
        run.send(b"\x03")
        try:
            run.read_until(b"Hit any key to return to system", timeout=5)
        except AssertionError as seen:
            run.process.kill()
            run.finish()
            results.append(str(seen)[-80:])
            continue
        # keltra waits for the key with the interrupt key made a key, after it has thrown
        # away what was typed before: one key then ends the run.
        deadline = time.monotonic() + 10
        while termios.tcgetattr(run.master)[6][termios.VINTR] != b"\0":
            assert time.monotonic() < deadline and run.process.poll() is None, \
                f"try {len(results)}: keltra never waited for a key: {run.out[-80:]!r}"
            time.sleep(0.005)
        run.send(b"x")
        status = run.finish()
        ok = status == 0 and b"*Break*\r\nHit any key" in run.out
        results.append(None if ok else (status, run.out[-80:]))
    assert wrong(results) == []


# The interpreter never ends by itself: it is the program `sleep`, which ends by the signal
# passed on to it.
SLEEPING = "exec sleep 30\n"


@pytest.mark.parametrize("signal_number",
                         [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGINT])
def test_a_signal_for_keltra_alone_while_the_generator_runs_is_passed_on(workdir, tmp_path,
                                                                         signal_number):
    if signal_number == signal.SIGQUIT:
        skip_without("quiet-quit")
    env = environment(tmp_path, interpreter(tmp_path, SLEEPING))
    results = []
    for _ in range(TRIES):
        run = PipedRun(workdir, env)
        run.process.stdin.write(b"1\n")
        run.process.stdin.flush()
        random_delay()
        started = time.monotonic()
        run.process.send_signal(signal_number)
        try:
            status, err = run.finish(timeout=1.5)  # far less than the generator would take
        except subprocess.TimeoutExpired:
            run.process.kill()
            run.finish(timeout=1)
            pytest.fail(f"try {len(results)}: keltra had not ended 1.5 s after the signal")
        if signal_number == signal.SIGINT:
            ok = status == 0 and run.out.endswith(b"*Break*")
        else:
            ok = status == -signal_number
        ok = ok and err == b"" and time.monotonic() - started < 1.5
        results.append(None if ok else (status, err, run.out[-40:]))
    assert wrong(results) == []


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGINT])
def test_a_generator_that_does_not_end_when_passed_the_signal_is_killed(workdir, tmp_path,
                                                                        signal_number):
    started_file = tmp_path / "started"
    stubborn = interpreter(tmp_path, f"trap '' INT TERM HUP QUIT\n: > {started_file}\n"
                                     "exec sleep 30\n")
    (workdir / "PWord.dbf").write_bytes(record(1, b"old"))
    run = PipedRun(workdir, environment(tmp_path, stubborn))
    run.process.stdin.write(b"3\n")
    run.process.stdin.flush()
    wait_until(started_file.exists, "the interpreter never ran", timeout=30)
    started = time.monotonic()
    run.process.send_signal(signal_number)
    status, err = run.finish(timeout=10)
    took = time.monotonic() - started
    assert 1.9 < took < 4, took  # two seconds' grace, then killed
    assert status == (0 if signal_number == signal.SIGINT else -signal_number), err
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"old")


def test_a_break_before_a_failure_is_the_break(workdir, tmp_path):
    # The generator is killed by the passed-on signal before it writes anything, so the
    # capture file stays empty: the break is taken, not "No usable password".
    env = environment(tmp_path, interpreter(tmp_path, SLEEPING))
    run = PipedRun(workdir, env)
    run.process.stdin.write(b"2\n")
    run.process.stdin.flush()
    time.sleep(0.1)
    run.process.send_signal(signal.SIGINT)
    status, err = run.finish()
    assert status == 0 and err == b""
    assert run.out.endswith(b"*Break*")
