# SPDX-License-Identifier: MIT
"""keltra on a real pseudo-terminal, its output read by a terminal emulator: the text screen,
the one-line editor, and the terminal given back as it was found."""

import os
import signal

import pytest

from conftest import counting_generator, start_telling_the_pid
from helpers import (BANNER, COMPLETION, ESC, QUESTION, Session, entry_lines, record, screen,
                     window)
from machine import skip_without


def wrapped(text, columns=80):
    return [text[i:i + columns].rstrip() for i in range(0, len(text), columns)]


def test_the_screen_of_a_whole_run_and_the_terminal_given_back(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path),
                      "stty -g > before; keltra; stty -g > after")
    session.wait_for(session.awaiting_reply, "the question")
    assert session.rows()[:7] == BANNER + [QUESTION.rstrip()]
    session.send("abc\r")
    session.wait_for(lambda: session.awaiting_reply(1), "the first rejection")
    session.send("40000\r")
    session.wait_for(lambda: session.awaiting_reply(2), "the second rejection")
    session.send("3\r")
    assert session.finish() == 0

    lines = BANNER + [QUESTION + "abc", "", "Redo from start",
                      "? 40000", "", "Overflow", "Redo from start", "? 3"]
    for number in (1, 2, 3):
        lines += entry_lines(number, "pw%d" % number)
    lines += COMPLETION
    assert len(lines) == 25  # the window has scrolled twice
    assert session.rows() == screen(lines)
    assert session.cursor_row() == 24 and not session.screen.cursor.hidden
    first = session.screen.buffer[session.rows().index(COMPLETION[0])][0]
    assert (first.data, first.fg, first.bg) == ("P", "white", "black")  # light grey on black

    # Only the typed replies are drawn while the cursor shows.
    shown = "".join(text for text, hidden in session.screen.drawn if not hidden)
    assert shown == "abc" + "40000" + "3"
    assert (workdir / "PWord.dbf").read_bytes() == b"".join(
        record(n, b"pw%d" % n) for n in (1, 2, 3))
    assert (workdir / "before").read_text() == (workdir / "after").read_text()


def test_keys_from_the_terminal_reach_the_editor_and_its_edits_are_drawn(workdir, tmp_path):
    # What each key does to the reply is the editor's own affair; here the keys come from a
    # real terminal: a lone Esc told from a sequence by the wait after it, normal and
    # application cursor keys, a modified key, a refused key ringing the terminal's bell,
    # and the line drawn again where an edit moved the rest of it.
    session = Session(workdir, counting_generator(tmp_path))
    session.wait_for(session.awaiting_reply, "the question")
    typed_row = lambda: session.rows()[session.cursor_row() - 1]
    session.send("junk")
    session.wait_for(lambda: typed_row() == QUESTION + "junk", "the text typed")
    session.send(ESC)
    session.wait_for(lambda: typed_row() == QUESTION.rstrip(), "the text erased")
    session.send("one two" + ESC + "[1;5DT" + ESC + "OF!" + ESC + "[A"
                 + ESC + "[H" + ESC + "[3~\r")
    session.wait_for(lambda: session.awaiting_reply(1), "the reply rejected")
    assert session.rows()[6:10] == [QUESTION + "ne Two!", "", "Redo from start", "?"]
    assert session.screen.bells == 1
    session.send("2" + ESC + "[D" + ESC + "[2~1\r")  # inserted before the 2: 12 entries
    assert session.finish() == 0
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 12
    assert session.rows()[-4:] == COMPLETION + ["", ""]


def test_type_ahead_before_the_banner_is_the_reply(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path))
    session.send("2\r")
    assert session.finish() == 0
    assert session.rows()[6] == QUESTION + "2"
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1") + record(2, b"pw2")


def test_the_generators_own_output_is_never_overwritten(workdir, tmp_path):
    # The first run writes a line and most of another on the terminal: keltra's next text,
    # which does not fit in the rest of that row, starts on the next. The second writes
    # enough to scroll the text window many times.
    chatty = 'if [ $n = 1 ]; then echo "child 1 line 1" >&2; printf "%069d" 1 >&2; exit; fi; ' \
             'i=1; while [ $i -le 30 ]; do echo "child $n line $i" >&2; i=$((i + 1)); done'
    session = Session(workdir, counting_generator(tmp_path, chatty))
    session.wait_for(session.awaiting_reply, "the question")
    session.send("2\r")
    assert session.finish() == 0
    lines = BANNER + [QUESTION + "2"]
    lines += ["child 1 line 1", "%069d" % 1] + entry_lines(1, "pw1")
    assert session.rows_when(b"Writing  1 :pw1     \r\n") == lines + [""] * (25 - len(lines))
    lines += ["child 2 line %d" % i for i in range(1, 31)] + entry_lines(2, "pw2")
    lines += COMPLETION
    assert session.rows() == screen(lines)


def test_a_piped_reply_on_the_terminal_screen(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path),
                      "stty -g > before; echo 1 | keltra; stty -g > after")
    assert session.finish() == 0
    lines = BANNER + [QUESTION + "1"] + entry_lines(1, "pw1") + COMPLETION
    assert session.rows() == lines + [""] * (25 - len(lines))
    assert (workdir / "before").read_text() == (workdir / "after").read_text()


def test_fewer_than_25_rows_use_the_whole_terminal_and_the_editor(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path), rows=20)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("x" * 100 + ESC + "[H" + ESC + "[2~A\r")
    session.wait_for(lambda: session.awaiting_reply(1), "the rejection")
    session.send("5\r")
    assert session.finish() == 0
    lines = BANNER + wrapped(QUESTION + "A" + "x" * 100) + ["", "Redo from start", "? 5"]
    for number in range(1, 6):
        lines += entry_lines(number, "pw%d" % number)
    lines += COMPLETION
    assert session.rows() == window(lines, rows=20)


def test_fewer_than_80_columns_give_plain_text_and_the_terminals_line_mode(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path),
                      "stty -g > before; keltra; stty -g > after", rows=20, columns=60)
    session.wait_for(lambda: QUESTION.rstrip() in session.rows(), "the question")
    session.send("2\r")
    assert session.finish() == 0
    lines = BANNER + [QUESTION + "2"] + entry_lines(1, "pw1") + entry_lines(2, "pw2")
    lines += COMPLETION
    assert session.rows() == lines + [""] * (20 - len(lines))
    assert b"\x1b" not in session.output
    assert (workdir / "before").read_text() == (workdir / "after").read_text()


def test_the_stop_key_gives_the_terminal_back_and_takes_it_again(workdir, tmp_path):
    # bash with job control: Ctrl+Z stops keltra, bash notes the settings it got back and
    # brings keltra to the foreground again.
    session = Session(workdir, counting_generator(tmp_path),
                      "exec bash -c 'set -m; keltra; stty -a > stopped; fg'")
    session.wait_for(session.awaiting_reply, "the question")
    session.send("\x1a")
    stopped = workdir / "stopped"
    session.wait_for(lambda: stopped.exists() and stopped.stat().st_size > 0, "the stop")
    settings = stopped.read_text().split()
    assert "echo" in settings and "icanon" in settings, settings
    session.wait_for(lambda: not session.child.getecho(), "raw mode again")
    session.send("2\r")
    assert session.finish() == 0
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1") + record(2, b"pw2")


@pytest.mark.parametrize("signal_number", [signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP])
def test_an_ending_signal_gives_the_terminal_back_and_ends_keltra_by_it(workdir, tmp_path,
                                                                         signal_number):
    if signal_number == signal.SIGQUIT:
        skip_without("quiet-quit")
    start, pid_file = start_telling_the_pid(tmp_path / "start")
    session = Session(workdir, counting_generator(tmp_path),
                      f"stty -g > before; {start}; stty -g > after")
    session.wait_for(session.awaiting_reply, "the question")
    session.wait_for(pid_file.exists, "the process id")
    os.kill(int(pid_file.read_text()), signal_number)
    assert session.finish() == 0
    # The starter's word on the signal on a fresh row under the question.
    assert session.rows()[6:8] == [QUESTION.rstrip(), f"status={-signal_number}"]
    # What the starter wrote after keltra: plain colours, the whole screen, the cursor shown.
    after = session.screen.buffer[7][0]
    assert (after.data, after.fg, after.bg) == ("s", "default", "default")
    assert session.screen.margins is None and not session.screen.cursor.hidden
    assert (workdir / "before").read_text() == (workdir / "after").read_text()
    assert not (workdir / "PWord.dbf").exists()
