# SPDX-License-Identifier: MIT
"""The stop key while the generator has the terminal, under an interactive shell with job
control: the shell gets its whole screen to scroll in, and `fg` lends the terminal to the
generator again as keltra lent it, its echo off."""

import termios

from conftest import counting_generator
from helpers import Session, record

PROMPT = b"jobs$ "


def test_a_stop_while_the_generator_has_the_terminal(workdir, tmp_path):
    started, go = tmp_path / "started", tmp_path / "go"
    generator = counting_generator(
        tmp_path, f"[ $n = 2 ] && touch {started} && while [ ! -e {go} ]; do sleep 0.02; done")
    session = Session(workdir, generator,
                      f"HOME={tmp_path} HISTFILE=/dev/null PS1='jobs$ ' exec bash --norc -i")
    session.wait_for(lambda: session.output.endswith(PROMPT), "the shell's prompt")
    session.send("keltra\r")
    session.wait_for(session.awaiting_reply, "the question")
    session.send("3\r")
    session.wait_for(started.exists, "the second entry's generator")
    session.send("\x1a")
    session.wait_for(lambda: b"Stopped" in session.output and session.output.endswith(PROMPT),
                     "the shell's prompt after the stop")
    # The shell scrolls the whole screen, not keltra's text window of rows 1 to 24.
    assert session.screen.margins is None, session.screen.margins
    session.send("fg\r")
    # The shell names the job it goes on with, having taken its own terminal settings back
    # (the echo on); keltra, going on, lends the terminal again with its echo off.
    stopped_at = session.output.rindex(b"Stopped")
    session.wait_for(lambda: b"\rkeltra\r\n" in session.output[stopped_at:],
                     "the shell going on with keltra")
    session.wait_for(lambda: not termios.tcgetattr(session.child.child_fd)[3] & termios.ECHO,
                     "the echo off again once keltra goes on", timeout=20)
    go.touch()
    session.wait_for(lambda: "PWord.dbf Created." in session.rows(), "the end of the run")
    session.wait_for(lambda: session.output.endswith(PROMPT), "the shell's prompt again")
    session.send("exit\r")
    session.finish()
    assert (workdir / "PWord.dbf").read_bytes() == b"".join(
        record(n, b"pw%d" % n) for n in range(1, 4))
