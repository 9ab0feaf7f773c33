# SPDX-License-Identifier: MIT
"""Standard output as keltra was given it: a write that waits for room in a pipe, a socket, a
terminal's other side or a terminal stopped by XOFF gives way to an ending signal, also
without /proc and for a user who may not open the terminal anew; every byte reaches the
object keltra was given, never one opened anew in its place; the open file's O_NONBLOCK flag
is as it was after every ending; and a standard input that is always ready and gives nothing
never keeps the processor busy."""

import fcntl
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import termios
import time
import tty
from pathlib import Path

import pytest

from conftest import KELTRA, RP
from helpers import (NOBODY, PROMPT, another_user, drain, need, no_core_files, open_terminal,
                     queued, read_until, take_terminal, wait_until, without_proc)
from test_ending_signals import ENDS_WITHIN, ended_within, waits_for_room, writing_999_entries



def assert_sigterm_ends_it(process):
    """SIGTERM ends keltra by the signal within the bound, whatever it was waiting for."""
    process.send_signal(signal.SIGTERM)
    assert ended_within(process, ENDS_WITHIN) == -signal.SIGTERM


def end_of(process):
    """Kills keltra if it is still there (a test that failed) and reaps it."""
    if process.poll() is None:
        process.kill()
    process.wait()


def environment():
    env = dict(os.environ, PATH=f"{RP.parent}:/usr/bin:/bin", TERM="xterm",
               ASAN_OPTIONS="detect_leaks=0")
    env.pop("COMSPEC", None)
    return env


def output_of(kind):
    """(keltra's standard output, the test's end that is never read, what to close after
    the start): a pipe and a socket of a few KiB, or a terminal's master side."""
    if kind == "pipe":
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
        return writer, reader
    if kind == "socket":
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        ours.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        return theirs.detach(), ours.detach()
    master, slave = open_terminal()
    tty.setraw(slave)
    return master, slave


@pytest.mark.parametrize("proc", ["with /proc", "without /proc"])
@pytest.mark.parametrize("kind", ["pipe", "socket", "terminal master side"])
def test_an_ending_signal_ends_a_write_that_waits_for_room(workdir, kind, proc):
    command = [str(KELTRA)] if proc == "with /proc" else without_proc([str(KELTRA)])
    output, other_end = output_of(kind)
    process = writing_999_entries(command, output, workdir, environment())
    try:
        wait_until(lambda: process.poll() is None and queued(other_end) > 0
                   and waits_for_room(process.pid),
                   "never came: keltra waiting for room in its output", timeout=30)
        assert_sigterm_ends_it(process)
    finally:
        end_of(process)
        os.close(other_end)
        process.stdin.close()
        process.stderr.close()


@pytest.fixture
def programs_for_nobody():
    """keltra and RP.COM where the user nobody may run them, and a directory of nobody's."""
    need(another_user)
    top = Path(tempfile.mkdtemp(prefix="keltra-nobody-"))
    top.chmod(0o755)
    shutil.copy2(KELTRA, top / "keltra")
    shutil.copy2(RP, top / "RP.COM")
    work = top / "work"
    work.mkdir()
    os.chown(work, NOBODY, NOBODY)
    yield top
    shutil.rmtree(top)


@pytest.mark.parametrize("proc", ["with /proc", "without /proc"])
def test_an_ending_signal_ends_a_write_to_a_stopped_terminal_that_is_not_the_users(
        programs_for_nobody, proc):
    top = programs_for_nobody
    as_nobody = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                 str(top / "keltra")]
    command = as_nobody if proc == "with /proc" else without_proc(as_nobody)
    master, slave = open_terminal()  # root's: nobody may not open it again

    def start():
        no_core_files()
        take_terminal()

    env = dict(environment(), PATH=f"{top}:/usr/bin:/bin")
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, cwd=top / "work",
                               env=env, start_new_session=True, preexec_fn=start)
    try:
        read_until(master, b"? ")
        os.write(master, b"999\r")
        read_until(master, b"Writing  3")
        termios.tcflow(slave, termios.TCOOFF)
        wait_until(lambda: drain(master) == b"" and waits_for_room(process.pid),
                   "never came: keltra waiting for the stopped terminal", timeout=30)
        assert_sigterm_ends_it(process)
    finally:
        end_of(process)
        termios.tcflow(slave, termios.TCOON)
        os.close(master)
        os.close(slave)


def test_a_terminal_master_side_as_standard_output_gets_every_byte(workdir):
    master, slave = open_terminal()
    tty.setraw(slave)
    piped = subprocess.run([str(KELTRA)], input=b"3\n", capture_output=True, cwd=workdir,
                           env=environment(), timeout=60)
    (workdir / "PWord.dbf").unlink()
    run = subprocess.run([str(KELTRA)], input=b"3\n", stdout=master, stderr=subprocess.PIPE,
                         cwd=workdir, env=environment(), timeout=60)
    seen = drain(slave)
    os.close(master)
    os.close(slave)
    assert (run.returncode, run.stderr) == (0, b"")
    assert b"PWord.dbf Created.\r\nand placed in the current directory." in seen
    # The terminal's screen holds the same lines as the piped run's, passwords apart.
    assert seen.count(b"Writing ") == piped.stdout.count(b"Writing ") == 3


def nonblocking(fd):
    return bool(fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_NONBLOCK)


def set_nonblocking(fd, on):
    flags = fcntl.fcntl(fd, fcntl.F_GETFL)
    fcntl.fcntl(fd, fcntl.F_SETFL, flags | os.O_NONBLOCK if on else flags & ~os.O_NONBLOCK)


# The endings: one run each for the normal end, the break and SIGTERM, then SIGKILL at this
# many moments of a run.
KILLED_AT = 50


@pytest.mark.parametrize("found_nonblocking", [False, True], ids=["blocking", "non-blocking"])
@pytest.mark.parametrize("kind", ["pipe", "terminal"])
def test_the_output_blocks_as_it_did_after_every_ending(workdir, kind, found_nonblocking):
    endings = ["normal", "break", "SIGTERM"] + ["SIGKILL"] * KILLED_AT
    random.seed(22)
    for ending in endings:
        (workdir / "PWord.dbf").unlink(missing_ok=True)
        if kind == "pipe":
            reader, output = os.pipe()
            options = dict(stdin=subprocess.PIPE, stdout=output, stderr=output)
        else:
            reader, output = open_terminal()
            options = dict(stdin=output, stdout=output, stderr=output, start_new_session=True)
        set_nonblocking(output, found_nonblocking)

        def start():
            no_core_files()
            if kind == "terminal":
                take_terminal()

        process = subprocess.Popen([str(KELTRA)], cwd=workdir, env=environment(),
                                   preexec_fn=start, **options)
        seen = b""

        def take_output(seconds):
            """Reads the output for `seconds` or until keltra ends, answering the key
            prompt after the break on a terminal (a key typed before it waits is dropped,
            so one is typed at every look); once it has ended, what it wrote last."""
            nonlocal seen
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and process.poll() is None:
                if select.select([reader], [], [], 0.01)[0]:
                    try:
                        seen += os.read(reader, 65536)
                    except OSError:
                        return
                if kind == "terminal" and PROMPT.encode() in seen:
                    os.write(reader, b"x")
            if process.poll() is not None:
                seen += drain(reader)

        reply = b"20\n" if kind == "pipe" else b"20\r"
        if kind == "pipe":
            process.stdin.write(reply)
            process.stdin.close()
        else:
            read_until(reader, b"? ")
            os.write(reader, reply)
        if ending == "SIGKILL":
            take_output(random.uniform(0, 0.25))
            process.kill()
        elif ending != "normal":
            def second_entry_shown():
                take_output(0.01)
                return b"Writing  2" in seen

            wait_until(second_entry_shown, "never came: the second entry", timeout=30)
            process.send_signal(signal.SIGINT if ending == "break" else signal.SIGTERM)
        take_output(60)
        process.wait()
        assert nonblocking(output) == found_nonblocking, f"after the {ending} ending"
        os.close(reader)
        os.close(output)
        if ending == "SIGKILL":
            # A child the killed run had just made holds the capture file's lock until it has
            # closed keltra's descriptors: the next run would be refused as a second one.
            wait_until(lambda: capture_unlocked(workdir), "the killed run's lock never went")


def capture_unlocked(workdir) -> bool:
    """True when no process holds the lock of the capture file in `workdir`."""
    try:
        fd = os.open(workdir / "PWTemp.txt", os.O_RDONLY | os.O_CLOEXEC)
    except FileNotFoundError:
        return True
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


@pytest.mark.parametrize("other_side", ["open", "closed"])
def test_standard_input_a_terminal_master_side_never_keeps_the_processor_busy(workdir,
                                                                              other_side):
    master, slave = open_terminal()
    if other_side == "closed":
        os.close(slave)
    process = subprocess.Popen([str(KELTRA)], stdin=master, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=workdir, env=environment(),
                               preexec_fn=no_core_files)
    clock_ticks = os.sysconf("SC_CLK_TCK")

    def processor_seconds():
        fields = Path(f"/proc/{process.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / clock_ticks

    try:
        wait_until(lambda: process.poll() is not None or waits_for_room(process.pid),
                   "keltra neither ended nor waited", timeout=30)
        if process.poll() is None:
            used = processor_seconds()
            time.sleep(1)
            if process.poll() is None:
                assert processor_seconds() - used < 0.1, "keltra keeps the processor busy"
                return
        out, err = process.communicate(timeout=30)
        assert process.returncode == 1
        # A terminal's master side is a terminal: its keys are read as a terminal's, and a
        # terminal that has hung up has ended its input.
        assert err == b"keltra: Input past end of file\n"
    finally:
        end_of(process)
        os.close(master)
        if other_side == "open":
            os.close(slave)
