# SPDX-License-Identifier: MIT
"""The stop key (Ctrl+Z) that lands in the interpreter's child before it has started the
interpreter, under an interactive shell with job control: keltra stops, the shell gets its
prompt, and `fg` goes on to the run's end. A test build (keltra_wide_spawn_window) sends the
stop key to keltra's process group from every such child and makes it wait there, so that
every entry meets that moment."""

import os
from pathlib import Path

import pytest

from conftest import KELTRA, counting_generator
from helpers import Session, record

WIDE = Path(os.environ.get("KELTRA_WIDE_SPAWN_WINDOW_BIN",
                           KELTRA.parent / "keltra_wide_spawn_window"))
PROMPT = b"jobs$ "
COUNT = 3


def test_a_stop_before_the_interpreter_has_started_stops_keltra_and_fg_goes_on(workdir,
                                                                               tmp_path):
    if not WIDE.exists():
        pytest.skip(f"{WIDE} is not built")
    session = Session(workdir, counting_generator(tmp_path),
                      f"HOME={tmp_path} HISTFILE=/dev/null PS1='jobs$ ' exec bash --norc -i")
    session.wait_for(lambda: session.output.endswith(PROMPT), "the shell's prompt")
    session.send(f"{WIDE}\r")
    session.wait_for(session.awaiting_reply, "the question")
    session.send(f"{COUNT}\r")
    for number in range(1, COUNT + 1):
        # Only a hang takes the whole wait: keltra stops as soon as the child has started.
        session.wait_for(lambda: session.output.count(b"Stopped") == number
                         and session.output.endswith(PROMPT), f"stop {number}")
        session.send("fg\r")
    session.wait_for(lambda: "PWord.dbf Created." in session.rows(), "the end of the run")
    session.wait_for(lambda: session.output.endswith(PROMPT), "the shell's prompt again")
    session.send("echo status=$?\r")
    session.wait_for(lambda: b"status=0" in session.output, "keltra's status")
    session.send("exit\r")
    session.finish()
    expected = b"".join(record(n, b"pw%d" % n) for n in range(1, COUNT + 1))
    assert (workdir / "PWord.dbf").read_bytes() == expected
