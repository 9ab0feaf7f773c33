# SPDX-License-Identifier: MIT
"""keltra on every kind of terminal: what its terminfo entry says decides how the screen is
drawn (cell by cell, text and colours) or whether plain text is written (byte by byte); the
screen drawn again after a stop and `fg`; a terminal that never answers the cursor question;
typed-ahead keys; messages on standard error at column 1; the settings given back."""

import os
import signal
import termios
import time

import pytest

from conftest import counting_generator, start_telling_the_pid, write_generator
from helpers import (BANNER, COMPLETION, ESC, PROMPT, QUESTION, TermSession, entry_lines, record,
                     run_lines, screen, window)

GREY_ON_BLACK = {("white", "black")}
DEFAULT_COLOURS = {("default", "default")}

# (TERM, NO_COLOR, the emulated terminal erases in colour, the colours of every cell)
DRAWN_KINDS = [
    ("xterm-256color", None, True, GREY_ON_BLACK),
    ("screen", None, False, GREY_ON_BLACK),  # GNU screen's stock setting: no bce
    ("tmux-256color", None, False, GREY_ON_BLACK),
    ("linux", None, True, GREY_ON_BLACK),
    ("vt220", None, False, DEFAULT_COLOURS),
    ("xterm-256color", "1", True, DEFAULT_COLOURS),
    ("xterm-256color", "", True, GREY_ON_BLACK),  # NO_COLOR set but empty: colours as usual
]


@pytest.mark.parametrize("term, no_color, bce, colours", DRAWN_KINDS)
def test_each_kind_of_terminal_gets_the_whole_screen_cell_by_cell(workdir, tmp_path, term,
                                                                  no_color, bce, colours):
    session = TermSession(workdir, counting_generator(tmp_path), term=term, bce=bce,
                          env={"NO_COLOR": no_color} if no_color is not None else None)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("30\r")
    assert session.finish() == 0
    assert session.rows() == screen(run_lines("30", 30))
    assert session.colours() == colours
    assert b"\x1b[6n" not in session.output  # keltra never needs to ask where the cursor is


# What plain text looks like on a terminal (the terminal's own line mode echoes the reply,
# and turns every line feed keltra writes into CR LF: one CR LF a line reaches the terminal).
def plain_bytes(reply):
    lines = BANNER + [QUESTION + reply] + entry_lines(1, "pw1     ") + entry_lines(2, "pw2     ")
    lines += COMPLETION
    return "".join(line + "\r\n" for line in lines).encode()


@pytest.mark.parametrize("term", ["dumb", None, "no-such-terminal"])
def test_a_terminal_that_cannot_draw_the_screen_gets_plain_text_byte_for_byte(workdir,
                                                                             tmp_path, term):
    session = TermSession(workdir, counting_generator(tmp_path), term=term)
    session.wait_for(lambda: session.output.endswith(QUESTION.encode()), "the question")
    session.send("2\r")
    assert session.finish() == 0
    assert bytes(session.output) == plain_bytes("2")
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1") + record(2, b"pw2")


def test_a_terminal_that_never_answers_gets_the_same_screen(workdir, tmp_path):
    session = TermSession(workdir, counting_generator(tmp_path), answers=False)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("50\r")
    assert session.finish() == 0
    assert session.rows() == screen(run_lines("50", 50))


STOP_AND_FG = "exec bash -c 'set -m; keltra; echo the shell wrote this; fg'"


@pytest.mark.parametrize("rows", [25, 24])
def test_a_stop_at_the_question_draws_the_whole_screen_again(workdir, tmp_path, rows):
    session = TermSession(workdir, counting_generator(tmp_path), STOP_AND_FG, rows=rows)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("1")
    session.wait_for(lambda: session.rows()[6] == QUESTION + "1", "the typed text")
    session.send("\x1a")
    session.wait_for(lambda: b"the shell wrote this" in session.output, "the stop")
    session.wait_for(lambda: session.rows()[:7] == BANNER + [QUESTION + "1"]
                     and session.rows()[7:] == [""] * (rows - 7), "the whole screen")
    assert (session.cursor_row(), session.screen.cursor.x) == (7, len(QUESTION) + 1)
    assert not session.screen.cursor.hidden
    session.send("2\r")
    assert session.finish() == 0
    lines = run_lines("12", 12)
    assert session.rows() == (screen(lines) if rows == 25 else window(lines, rows=24))
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 12


def test_a_stop_during_the_entries_goes_on_with_every_entry(workdir, tmp_path):
    started = tmp_path / "started"
    generator = counting_generator(tmp_path, f'[ $n = 2 ] && touch {started} && sleep 0.5')
    session = TermSession(workdir, generator, STOP_AND_FG)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("4\r")
    session.wait_for(started.exists, "the second generator run")
    session.send("\x1a")
    assert session.finish() == 0
    rows = session.rows()
    at = rows.index("Writing  4 :pw4")
    assert rows[at - 2:at + 3] == entry_lines(4, "pw4")[:2] + ["Writing  4 :pw4"] + COMPLETION
    assert (workdir / "PWord.dbf").read_bytes() == b"".join(
        record(n, b"pw%d" % n) for n in range(1, 5))


def test_typed_ahead_keys_are_the_keys_they_are(workdir, tmp_path):
    # "12", Esc, "5", Enter typed before keltra starts: Esc erases, 5 entries, no beep.
    go = tmp_path / "go"
    session = TermSession(workdir, counting_generator(tmp_path),
                          f"while [ ! -e {go} ]; do sleep 0.01; done; exec keltra")
    session.send("12" + ESC + "5\r")
    time.sleep(0.2)
    go.touch()
    assert session.finish() == 0
    assert session.screen.bells == 0
    assert session.rows() == screen(run_lines("5", 5))
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 5


def test_a_utf8_character_is_one_character_of_the_reply(workdir, tmp_path):
    # Stock xterm sends Alt+x as U+00F8 in UTF-8: one character, one '?'.
    session = TermSession(workdir, counting_generator(tmp_path))
    session.wait_for(session.awaiting_reply, "the question")
    session.child.send(b"1\xc3\xb8\r")
    session.wait_for(lambda: session.awaiting_reply(1), "the rejection")
    assert session.rows()[6:9] == [QUESTION + "1?", "", "Redo from start"]
    session.send("1\r")
    assert session.finish() == 0


def test_a_message_on_standard_error_starts_at_column_one(workdir, tmp_path):
    session = TermSession(workdir, counting_generator(tmp_path), "keltra < /dev/null")
    assert session.finish() == 1
    assert session.rows()[6:8] == [QUESTION.rstrip(), "keltra: Input past end of file"]


def test_a_narrow_terminal_gets_the_generators_settings_back_and_one_key(workdir, tmp_path):
    generator = counting_generator(tmp_path, "stty -echo -icanon")
    session = TermSession(workdir, generator, "stty -g > before; keltra; stty -g > after",
                          rows=20, columns=60)
    session.wait_for(lambda: session.output.endswith(QUESTION.encode()), "the question")
    session.send("2\r")
    assert session.finish() == 0
    assert (workdir / "before").read_text() == (workdir / "after").read_text()

    session = TermSession(workdir, counting_generator(tmp_path / "again"),
                          "exec bash -c 'keltra; echo status=$?'", rows=20, columns=60)
    session.wait_for(lambda: session.output.endswith(QUESTION.encode()), "the question")
    session.send("\x03")
    session.wait_for(lambda: PROMPT in session.rows(), "the key prompt")
    # keltra waits for the key once the interrupt key is a key: the typed keys are thrown
    # away by then.
    session.wait_for(lambda: termios.tcgetattr(session.child.child_fd)[6][termios.VINTR]
                     == b"\0", "the wait for a key")
    session.send("x")  # one key, no Enter
    session.finish()
    rows = session.rows()
    at = rows.index(PROMPT)
    assert rows[at + 1] == "status=0"  # the key was taken at once, not echoed


@pytest.mark.parametrize("term, rows", [("xterm-256color", 25), ("xterm-256color", 20),
                                        ("dumb", 25)])
def test_an_ending_signal_leaves_the_cursor_on_a_fresh_row(workdir, tmp_path, term, rows):
    # The starter tells the signal that ended keltra on standard error, where a shell would
    # tell it: on a row of its own, under the typed reply.
    start, pid_file = start_telling_the_pid(tmp_path / "start")
    session = TermSession(workdir, counting_generator(tmp_path), start, term=term, rows=rows)
    session.wait_for(lambda: session.output.endswith(QUESTION.encode()) or
                     session.awaiting_reply(), "the question")
    session.wait_for(pid_file.exists, "the process id")
    session.send("12")
    session.wait_for(lambda: QUESTION + "12" in session.rows(), "the typed reply")
    os.kill(int(pid_file.read_text()), signal.SIGUSR1)
    session.finish()
    shown = session.rows()
    at = shown.index(QUESTION + "12")
    assert shown[at + 1] == f"status={-signal.SIGUSR1}"


# (the locale, how the password "pässwörd" is shown: its field keeps the whole characters of
# its first 8 bytes)
PASSWORD_LOCALES = [("C.UTF-8", "pässwö"), ("C", "p??ssw??")]


@pytest.mark.parametrize("locale, shown", PASSWORD_LOCALES)
def test_a_utf8_password_is_shown_as_its_characters_in_a_utf8_locale(workdir, tmp_path, locale,
                                                                     shown):
    generator = write_generator(tmp_path / "gen", "printf 'p\\303\\244ssw\\303\\266rd\\r\\n'")
    session = TermSession(workdir, generator, env={"LC_ALL": locale})
    session.wait_for(session.awaiting_reply, "the question")
    session.send("1\r")
    assert session.finish() == 0
    lines = BANNER + [QUESTION + "1"] + entry_lines(1, shown) + COMPLETION
    assert session.rows() == screen(lines)
    assert (workdir / "PWord.dbf").read_bytes() == record(1, "pässwö".encode())
