# SPDX-License-Identifier: MIT
"""Every signal whose own handling ends a program ends keltra's run as SIGTERM does: the
terminal given back first, then keltra ends by that signal. Also while a write waits for an
output that has no room (a full pipe, a terminal stopped by Ctrl+S)."""

import fcntl
import os
import signal
import subprocess
import termios
import time
from pathlib import Path

import pytest

from conftest import KELTRA
from helpers import (children_list, drain, need, no_core_files, open_terminal, queued,
                     read_until, take_terminal, wait_until)
from machine import lacks, skip_without

QUESTION_END = b"? "
CURSOR_SHOWN = b"\x1b[?25h"

# The signals from elsewhere whose own handling ends a program (SIGINT is the break key's,
# SIGPIPE and SIGXFSZ are write errors, SIGKILL cannot be caught).
ENDING_SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                  signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGXCPU,
                  signal.SIGPWR, signal.SIGSTKFLT,
                  # The realtime signals but the first, which keltra keeps for its own timer.
                  signal.SIGRTMIN + 1, signal.SIGRTMIN + 6, signal.SIGRTMAX]

# The issue this guards: a signal that came while a write waited was acted on only once the
# output drained. keltra acts on it in milliseconds; a second is far more than a loaded
# machine needs to wake it, and far less than "never".
ENDS_WITHIN = 1.0


def environment():
    env = dict(os.environ, PATH=f"{KELTRA.parent}:/usr/bin:/bin", TERM="xterm")
    env.pop("COMSPEC", None)
    env.pop("NO_COLOR", None)
    return env


def ended_within(process, seconds):
    """Polls until `process` has ended or `seconds` have passed; its status, or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return process.returncode
        time.sleep(0.005)
    return process.poll()


def waits_for_room(pid):
    """keltra is asleep with no child of its own: between entries, only a write that waits
    for room in the output does that."""
    state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    return state == "S" and not children


def writing_999_entries(command, output, workdir, env):
    """keltra (`command`) started on a reply of 999 entries, its standard output `output`
    (closed here once keltra has it) and its standard error a pipe."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=output,
                               stderr=subprocess.PIPE, cwd=workdir, env=env,
                               preexec_fn=no_core_files)
    os.close(output)
    process.stdin.write(b"999\n")
    process.stdin.flush()
    return process


def skip_without_children_list(pid):
    need(children_list)


class PtyKeltra:
    """keltra on a pseudo-terminal of 80 x 25 that is its controlling terminal. The test keeps
    the terminal's other side open too, to look at its settings after keltra has ended."""

    def __init__(self, workdir, reply=b""):
        self.master, self.slave = open_terminal()
        self.found = termios.tcgetattr(self.slave)

        def start():
            no_core_files()
            take_terminal()

        self.process = subprocess.Popen([str(KELTRA)], stdin=self.slave, stdout=self.slave,
                                        stderr=self.slave, cwd=workdir, env=environment(),
                                        start_new_session=True, preexec_fn=start)
        self.out = read_until(self.master, QUESTION_END + CURSOR_SHOWN)
        if reply:
            os.write(self.master, reply)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)


@pytest.mark.parametrize("signal_number", ENDING_SIGNALS, ids=lambda number: getattr(
    number, "name", f"SIGRTMIN+{number - signal.SIGRTMIN}"))
def test_an_ending_signal_at_the_question_gives_the_terminal_back_and_ends_by_it(workdir,
                                                                                signal_number):
    if signal_number == signal.SIGQUIT:
        skip_without("quiet-quit")
    run = PtyKeltra(workdir)
    try:
        raw = run.settings()
        lflag = 3
        assert raw[lflag] & (termios.ECHO | termios.ICANON) == 0, "keltra is not in raw mode"
        run.process.send_signal(signal_number)
        assert ended_within(run.process, 10) == -signal_number
        run.out += drain(run.master)
        assert run.settings() == run.found  # echo and line mode back, and all else as found
        assert run.out.endswith(CURSOR_SHOWN)  # the screen's scroll region and colours too
        assert not (workdir / "PWord.dbf").exists()
    finally:
        run.close()


# The signals of a fault, here sent from elsewhere: the terminal is given back all the same,
# and keltra ends by the signal, as the system's own handling has it. A build with
# AddressSanitizer reports SIGSEGV, SIGBUS and SIGFPE itself and ends with its own status.
FAULT_SIGNALS = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT,
                 signal.SIGTRAP, signal.SIGSYS]
SANITIZED = b"__asan_init" in KELTRA.read_bytes()


@pytest.mark.parametrize("signal_number", FAULT_SIGNALS, ids=lambda number: number.name)
def test_a_fault_signal_gives_the_terminal_back_before_it_ends_keltra(workdir, signal_number):
    run = PtyKeltra(workdir)
    try:
        run.process.send_signal(signal_number)
        status = ended_within(run.process, 10)
        assert status is not None
        if not (SANITIZED and signal_number in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE)):
            assert status == -signal_number
        assert run.settings() == run.found
    finally:
        run.close()


@pytest.mark.parametrize("signal_number", ENDING_SIGNALS, ids=lambda number: getattr(
    number, "name", f"SIGRTMIN+{number - signal.SIGRTMIN}"))
def test_an_ending_signal_with_the_reply_piped_ends_by_it(workdir, signal_number):
    if signal_number == signal.SIGQUIT:
        skip_without("quiet-quit")
    process = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=workdir, env=environment(),
                               preexec_fn=no_core_files)
    try:
        read_until(process.stdout.fileno(), QUESTION_END)
        process.send_signal(signal_number)
        assert ended_within(process, 10) == -signal_number
        assert process.stderr.read() == b""
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stdin.close()
        process.stdout.close()
        process.stderr.close()


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1])
def test_an_ending_signal_while_standard_output_is_a_full_pipe_ends_the_run(workdir,
                                                                             signal_number):
    reader, writer = os.pipe()
    fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
    capacity = fcntl.fcntl(writer, fcntl.F_GETPIPE_SZ)
    process = writing_999_entries([str(KELTRA)], writer, workdir, environment())
    try:
        def pipe_full():
            # Full for keltra: a write of a few lines no longer fits whole (without writes
            # that never wait, keltra waits for a whole free page: any bytes left are full).
            return queued(reader) > (0 if lacks("pipe-nowait") else capacity - 256)

        wait_until(pipe_full, "never came: a full pipe", timeout=30)
        skip_without_children_list(process.pid)
        wait_until(lambda: waits_for_room(process.pid),
                   "never came: keltra waiting for room in the pipe", timeout=30)
        process.send_signal(signal_number)
        assert ended_within(process, ENDS_WITHIN) == -signal_number
        assert process.stderr.read() == b""
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        os.close(reader)
        process.stdin.close()
        process.stderr.close()


def test_an_ending_signal_while_the_terminal_is_stopped_ends_the_run(workdir):
    run = PtyKeltra(workdir, b"999\r")
    try:
        run.out += read_until(run.master, b"Writing  3")
        skip_without_children_list(run.process.pid)
        # The terminal's output suspended, as Ctrl+S does where flow control is on (keltra
        # turns it off while it reads keys, so the key itself would not do it here).
        termios.tcflow(run.slave, termios.TCOOFF)
        # What was on its way before the stop is read, so that keltra's writes wait.
        wait_until(lambda: drain(run.master) == b"" and waits_for_room(run.process.pid),
                   "never came: keltra waiting for the stopped terminal", timeout=30)
        run.process.send_signal(signal.SIGTERM)
        assert ended_within(run.process, ENDS_WITHIN) == -signal.SIGTERM
        assert run.settings() == run.found  # echo and line mode back, the terminal as found
    finally:
        run.close()
