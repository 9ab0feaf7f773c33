# SPDX-License-Identifier: MIT
"""A generator that writes on the terminal, of each kind, on a real emulator (tmux) and on an
emulated one that answers the cursor question: keltra's next text stands where the screen's
rules put it, nothing the generator wrote is overwritten, row 25 holds only what the
generator put there, the colours and the character set are the screen's; a generator that
writes nothing gets no question and only the keypad, the colours and the cursor sent."""

import re
import shutil

import pytest

from conftest import counting_generator, printf_generator
from helpers import (BANNER, COMPLETION, QUESTION, TermSession, TmuxWindow, entry_lines,
                     record, run_lines, screen, window)

COUNT = 3
FULL_ROW = "0" * 79 + "Z"
# The rows above the cursor when the first generator starts: the banner and the question.
ABOVE = len(BANNER) + 1


def entries_after(before_each, count=COUNT):
    """The text window's lines when the generator leaves `before_each(n)` (a list of rows,
    its last one the row the cursor stays on) before each entry's lines."""
    lines = BANNER + [QUESTION + str(count)]
    for number in range(1, count + 1):
        generator_rows = before_each(number)
        lines += generator_rows[:-1]
        shown = entry_lines(number, "pw%d" % number)
        lines += [generator_rows[-1] + shown[0]] + shown[1:]
    return lines + COMPLETION


def after_row_25(count=COUNT):
    # The cursor left on row 25: a line is ended first, rows 1 to 24 scrolling up, and keltra
    # goes on at column 1 of row 24; row 25 keeps the generator's text.
    lines = BANNER + [QUESTION + str(count)] + [""] * (24 - ABOVE)
    for number in range(1, count + 1):
        lines += entry_lines(number, "pw%d" % number) + [""]
    return window(lines[:-1] + COMPLETION) + ["child%d" % count]


def after_clear(first_row):
    # The screen cleared: keltra goes on at row 1, under what the generator wrote there.
    return window(first_row + entry_lines(COUNT, "pw%d" % COUNT) + COMPLETION) + [""]


# (what the generator writes on standard error, the 80 x 25 screen after a run of COUNT)
KINDS = {
    "a line each entry": ('echo "generator line $n" >&2',
                          screen(entries_after(lambda n: ["generator line %d" % n, ""]))),
    "text without a line end": ('printf "gen$n:" >&2',
                                screen(entries_after(lambda n: ["gen%d:" % n]))),
    "the cursor on row 25, then text": ('tput cup 24 0 >&2; printf "child$n" >&2',
                                        after_row_25()),
    "the screen cleared": ("tput clear >&2", after_clear([])),
    "the screen cleared, then a line": ('tput clear >&2; echo "gen$n" >&2',
                                        after_clear(["gen%d" % COUNT])),
    "a row filled to column 80": (f"printf '{FULL_ROW}' >&2",
                                  screen(entries_after(lambda n: [FULL_ROW, ""]))),
    "a box in line graphics": ("tput smacs >&2; printf 'lqqk\\nmqqj\\n' >&2",
                               screen(entries_after(lambda n: ["lqqk", "mqqj", ""]))),
}


def in_emulator(emulator, workdir, command):
    """The shell command that runs `command` on the terminal `emulator`, in a tmux window:
    tmux's own, or GNU screen's inside it, which tmux then only shows."""
    if emulator == "tmux":
        return f"TERM=tmux-256color {command}"
    (workdir / "screenrc").write_text("startup_message off\n")
    (workdir / "screens").mkdir(mode=0o700)
    return (f"SCREENDIR={workdir / 'screens'} screen -c {workdir / 'screenrc'} "
            f"sh -c 'TERM=screen {command}'")


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
@pytest.mark.parametrize("emulator", ["tmux", "screen"])
@pytest.mark.parametrize("kind", KINDS)
def test_each_kind_of_generator_on_a_real_terminal(workdir, tmp_path, kind, emulator):
    if shutil.which(emulator) is None:
        pytest.skip(f"{emulator} is not installed")
    writes, expected = KINDS[kind]
    done = workdir / "done"
    generator = counting_generator(tmp_path, writes)
    pane = TmuxWindow(workdir, generator,
                      in_emulator(emulator, workdir, f"keltra; touch {done}; sleep 60"))
    try:
        pane.wait_for(lambda: QUESTION.rstrip() in pane.rows(), "the question")
        pane.run("send-keys", "-t", "0", str(COUNT), "Enter")
        pane.wait_for(done.exists, "the end of the run")
        assert pane.rows() == expected
        # No cell in the terminal's default colours: all are the screen's.
        cells = pane.run("capture-pane", "-e", "-p", "-t", "0")
        assert "\x1b[39m" not in cells and "\x1b[49m" not in cells
    finally:
        pane.close()


@pytest.mark.parametrize("kind", KINDS)
def test_each_kind_of_generator_in_the_screens_colours(workdir, tmp_path, kind):
    # An emulated terminal that answers the question: every cell keltra draws or scrolls in,
    # and every one the generator writes or clears, is grey on black; after line graphics,
    # the standard set is selected before keltra's next text (the emulator draws in UTF-8,
    # where it takes no character set).
    writes, expected = KINDS[kind]
    generator = counting_generator(tmp_path, writes.replace("tput smacs", "printf '\\033(0'"))
    session = TermSession(workdir, generator, term="xterm-256color")
    session.wait_for(session.awaiting_reply, "the question")
    session.send(f"{COUNT}\r")
    assert session.finish() == 0
    assert session.rows() == expected
    assert session.colours() == {("white", "black")}
    output = bytes(session.output)
    for graphics in re.finditer(re.escape(b"\x1b(0"), output):
        after = output[graphics.end():]
        assert after.index(b"\x1b(B") < after.index(b"Creating"), "line graphics left on"


def test_a_generator_that_writes_nothing_gets_no_question_and_few_bytes(workdir, tmp_path):
    # The terminal is taken back with the keypad's mode, the colours and the hidden cursor
    # alone: the bytes between the lend (the keypad's normal mode) and the next text.
    session = TermSession(workdir, counting_generator(tmp_path), term="xterm-256color")
    session.wait_for(session.awaiting_reply, "the question")
    session.send(f"{COUNT}\r")
    assert session.finish() == 0
    assert session.rows() == screen(run_lines(str(COUNT), COUNT))
    output = bytes(session.output)
    assert b"\x1b[6n" not in output
    lend = b"\x1b[?1l\x1b>"
    taken_back = b"\x1b[?1h\x1b=" + b"\x1b[0;37;40m" + b"\x1b[?25l"
    between = re.findall(re.escape(lend) + b"(.*?)Creating", output, re.S)
    assert between == [taken_back] * COUNT
    assert len(taken_back) == 23


@pytest.mark.parametrize("delay", [0.5, 2.0])
def test_a_late_answer_after_a_generator_line_reaches_no_one(workdir, tmp_path, delay):
    # A terminal over a slow link answers `delay` seconds late; after keltra, a shell reads
    # what comes from the terminal for 3 seconds. Late as it may be, the answer is read by
    # keltra, and keltra's text follows the generator's line.
    generator = counting_generator(tmp_path, 'echo "generator line $n" >&2')
    session = TermSession(workdir, generator, term="xterm-256color",
                          command="exec bash -c 'keltra; read -r -t 3 -n 20 got; "
                                  "echo \"read [$got]\"'")
    session.answer_delay = delay
    session.wait_for(session.awaiting_reply, "the question")
    session.send("2\r")
    session.finish()
    lines = entries_after(lambda n: ["generator line %d" % n, ""], 2)
    assert session.rows() == screen(lines + ["read []"])


# Passwords of characters that take no column of their own, or two: a combining mark, an
# emoji with its variation selector, CJK, a joiner between two wide ones.
UTF8_PASSWORDS = ["cafe\u0301", "\u2764\ufe0fok", "\u65e5\u672c", "a\u0300e\u0300i"]


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
@pytest.mark.parametrize("password", UTF8_PASSWORDS)
def test_characters_of_no_width_are_drawn_with_the_one_before(workdir, tmp_path, password):
    done = workdir / "done"
    generator = printf_generator(tmp_path / "gen", password.encode() + b"\r\n")
    pane = TmuxWindow(workdir, generator,
                      f"TERM=tmux-256color LC_ALL=C.UTF-8 keltra; touch {done}; sleep 60")
    try:
        pane.wait_for(lambda: QUESTION.rstrip() in pane.rows(), "the question")
        pane.run("send-keys", "-t", "0", "1", "Enter")
        pane.wait_for(done.exists, "the end of the run")
        lines = BANNER + [QUESTION + "1"] + entry_lines(1, password) + COMPLETION
        assert pane.rows() == screen(lines)
    finally:
        pane.close()
    assert (workdir / "PWord.dbf").read_bytes() == record(1, password.encode())


def test_the_generators_lines_are_drawn_again_after_a_resize(workdir, tmp_path):
    # The window changes its size and back while the third generator runs: the whole screen
    # is drawn again from keltra's copy, which holds the generator's plain lines too.
    started, go = tmp_path / "started", tmp_path / "go"
    generator = counting_generator(
        tmp_path, 'echo "generator line $n" >&2; '
                  f'if [ $n = 3 ]; then touch {started}; while [ ! -e {go} ]; do sleep 0.01; done; fi')
    session = TermSession(workdir, generator, term="xterm-256color")
    session.wait_for(session.awaiting_reply, "the question")
    session.send(f"{COUNT}\r")
    session.wait_for(started.exists, "the third generator run")
    session.child.setwinsize(26, 80)
    session.child.setwinsize(25, 80)
    drawn = len(session.output)
    go.touch()
    assert session.finish() == 0
    assert b"\x1b[H\x1b[2J" in session.output[drawn:], "the screen was not drawn again"
    assert session.rows() == screen(entries_after(lambda n: ["generator line %d" % n, ""]))
