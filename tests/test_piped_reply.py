# SPDX-License-Identifier: MIT
"""A reply piped in is shown in the transcript byte by byte as keltra takes it, so its rows
are the rows the screen would show."""

import os
import signal
import subprocess
import time

from conftest import KELTRA, counting_generator, run_keltra
from helpers import QUESTION, TermSession, queued, record, wait_until


def test_a_long_piped_reply_wraps_at_column_80(workdir, tmp_path):
    # The question and "? " take 55 columns: 25 more fill the row.
    reply = "0" * 30 + "2"
    run = run_keltra(workdir, reply.encode() + b"\r\n", counting_generator(tmp_path))
    assert run.status == 0, run.stderr
    assert run.lines[6:9] == [QUESTION + reply[:25], reply[25:], "Creating New Password:"]
    assert run.list_file == record(1, b"pw1") + record(2, b"pw2")


def test_a_break_during_a_piped_reply_follows_what_was_taken(workdir, tmp_path):
    transcript = workdir / "transcript"
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    environment["PATH"] = f"{counting_generator(tmp_path)}:{environment['PATH']}"
    with open(transcript, "wb") as out:
        keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=out,
                                  stderr=subprocess.PIPE, cwd=workdir, env=environment)
    keltra.stdin.write(b"12")
    keltra.stdin.flush()
    deadline = time.monotonic() + 30
    while queued(keltra.stdin.fileno()) and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.2)  # keltra shows the bytes and waits for more
    keltra.send_signal(signal.SIGINT)
    status = keltra.wait(timeout=60)  # the pipe stays open: the break ends the run, not its end
    keltra.stdin.close()
    errors = keltra.stderr.read()
    keltra.stderr.close()
    assert status == 0, errors
    assert transcript.read_bytes().endswith(QUESTION.encode() + b"12*Break*")
    assert not (workdir / "PWord.dbf").exists()


def test_a_piped_reply_is_shown_as_it_is_read(workdir, tmp_path):
    # The reply comes a piece at a time; each piece is in the transcript before the next one
    # is sent.
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    environment["PATH"] = f"{counting_generator(tmp_path)}:{environment['PATH']}"
    keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=workdir, env=environment)
    os.set_blocking(keltra.stdout.fileno(), False)
    shown = bytearray()

    def shows(text):
        def condition():
            try:
                shown.extend(os.read(keltra.stdout.fileno(), 65536) or b"")
            except BlockingIOError:
                pass
            return shown.endswith(text)
        return condition

    shown_so_far = QUESTION.encode()
    for piece in (b"1", b" ", b"2"):
        keltra.stdin.write(piece)
        keltra.stdin.flush()
        shown_so_far += piece
        wait_until(shows(shown_so_far), f"{shown_so_far[-20:]!r} shown", process=keltra)
    keltra.stdin.write(b"\n")
    keltra.stdin.close()
    wait_until(lambda: shows(b"and placed in the current directory.\r\n")(), "the end",
               process=keltra)
    assert keltra.wait(timeout=60) == 0
    keltra.stderr.close()
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 12


def test_a_piped_reply_is_shown_on_the_terminal_screen_as_it_is_read(workdir, tmp_path):
    # Standard input a pipe fed a piece at a time, standard output the terminal.
    fifo = tmp_path / "reply"
    os.mkfifo(fifo)
    session = TermSession(workdir, counting_generator(tmp_path), f"exec keltra < {fifo}")
    with open(fifo, "wb", buffering=0) as reply:
        for typed in ("1", "1 ", "1 2"):
            reply.write(typed[-1:].encode())
            session.wait_for(lambda: session.rows()[6] == (QUESTION + typed).rstrip() and
                             session.screen.cursor.x == len(QUESTION + typed), f"{typed!r} shown")
        reply.write(b"\n")
    assert session.finish() == 0
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 12
