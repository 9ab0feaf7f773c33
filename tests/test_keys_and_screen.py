# SPDX-License-Identifier: MIT
"""What a person meets on each terminal: every editor key by the bytes the terminal's entry says
it sends, with the keypad in the mode that entry describes; Ctrl+S and Ctrl+Q as plain keys;
the cursor hidden outside the count; a resized window; row 25 where the cursor cannot be
asked; one CR LF a line; escape sequences typed in line mode; the Esc wait and the scroll
region before the first entry."""

import shutil
import subprocess
import time

import pyte
import pytest

from conftest import KELTRA, counting_generator, run_keltra
from helpers import (BANNER, COMPLETION, ESC, QUESTION, Session, TermSession, TmuxWindow,
                     entry_lines, record, run_lines, screen, tracing)

# The seven entries of the key table, and what each key of the editor is called there.
KEY_ENTRIES = ["xterm-256color", "st-256color", "rxvt-unicode", "linux", "vt220", "screen",
               "tmux-256color"]


def capability(term, name):
    """The bytes of terminfo capability `name` of `term` (empty when the entry lacks it)."""
    found = subprocess.run(["tput", "-T", term, name], capture_output=True)
    return found.stdout.decode("latin-1") if found.returncode == 0 else ""


class KeyboardOf:
    """The keys of a terminal of kind `term` as it sends them: the bytes its entry names while
    the keypad is in transmit mode (smkx), and otherwise what such a terminal sends in its
    normal mode (ESC [ for ESC O on the cursor keys; st's own Del and Ins)."""

    NORMAL_MODE = {"st-256color": {"kdch1": ESC + "[P", "kich1": ESC + "[4h"}}

    def __init__(self, session, term):
        self.session = session
        self.term = term
        self.keypad_on = capability(term, "smkx").encode("latin-1")
        self.keypad_off = capability(term, "rmkx").encode("latin-1")

    def keypad_transmits(self):
        output = bytes(self.session.output)
        return bool(self.keypad_on) and output.rfind(self.keypad_on) > output.rfind(
            self.keypad_off)

    def bytes_of(self, *names):
        for name in names:
            sent = capability(self.term, name)
            if not sent:
                continue
            if self.keypad_on and not self.keypad_transmits():
                sent = self.NORMAL_MODE.get(self.term, {}).get(name, sent)
                if sent.startswith(ESC + "O") and len(sent) == 3:
                    sent = ESC + "[" + sent[2]
            return sent
        return ""

    def press(self, *names):
        sent = self.bytes_of(*names)
        assert sent, f"{self.term} names none of {names}"
        self.session.send(sent)


def test_every_key_of_each_terminal_by_the_bytes_its_entry_names(workdir, tmp_path):
    for term in KEY_ENTRIES:
        directory = workdir / term
        directory.mkdir()
        session = TermSession(directory, counting_generator(tmp_path / term), term=term)
        keys = KeyboardOf(session, term)
        session.wait_for(session.awaiting_reply, f"the question on {term}")
        typed_row = lambda: session.rows()[6]
        ctrl_keys = bool(keys.bytes_of("kLFT5"))

        def typed(text, what):
            session.wait_for(lambda: typed_row() == (QUESTION + text).rstrip(), what)

        session.send("abcd")
        typed("abcd", "the text typed")
        keys.press("kcub1")
        keys.press("kcub1")
        keys.press("kdch1")
        typed("abd", f"Del on {term}")
        keys.press("kich1")
        session.send("X")
        typed("abXd", f"Ins on {term}")
        keys.press("khome", "kfnd")
        keys.press("kcuf1")
        keys.press("kbs")
        keys.press("kend", "kslt")
        session.send("! z")
        typed("bXd! z", f"Home, Right, Backspace and End on {term}")
        expected = "bXd! z"
        if ctrl_keys:
            keys.press("kLFT5")
            keys.press("kLFT5")
            session.send("Q")
            keys.press("kRIT5")
            if keys.bytes_of("kEND5"):
                keys.press("kEND5")
                expected = "QbXd! "
            else:
                expected = "QbXd! z"
            typed(expected, f"Ctrl+Left, Ctrl+Right and Ctrl+End on {term}")
        keys.press("kcuu1")  # refused: the bell
        session.wait_for(lambda: session.screen.bells == 1, f"the bell for Up on {term}")
        session.send("\r")
        session.wait_for(lambda: session.awaiting_reply(1), f"the rejection on {term}")
        assert session.rows()[6:9] == [(QUESTION + expected).rstrip(), "", "Redo from start"]
        session.send("1\r")
        assert session.finish() == 0, term
        assert (directory / "PWord.dbf").read_bytes() == record(1, b"pw1"), term
        if keys.keypad_on:
            # The keypad transmits from the first key on, and is back in its normal mode
            # when keltra has ended.
            output = bytes(session.output)
            assert output.find(keys.keypad_on) < output.find(QUESTION.encode()), term
            assert not keys.keypad_transmits(), term


def test_ctrl_s_and_ctrl_q_at_the_question_are_ignored_keys(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path),
                      "stty -g > before; keltra; stty -g > after")
    session.wait_for(session.awaiting_reply, "the question")
    session.send("\x111\x13")  # Ctrl+Q, 1, Ctrl+S: the terminal's flow control is off
    session.send("2\r")
    assert session.finish(timeout=60) == 0
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 12
    assert (workdir / "before").read_text() == (workdir / "after").read_text()


def test_the_cursor_stays_hidden_from_the_count_to_the_end_generator_runs_included(workdir,
                                                                                   tmp_path):
    session = Session(workdir, counting_generator(tmp_path, 'echo "child $n" >&2'))
    session.wait_for(session.awaiting_reply, "the question")
    session.send("3\r")
    assert session.finish() == 0
    # What the generator writes on the terminal is drawn with the cursor hidden too.
    assert [text for text, hidden in session.screen.drawn if not hidden] == ["3"]
    assert "child 3" in session.rows()
    assert not session.screen.cursor.hidden  # shown again at the end


@pytest.mark.parametrize("term, bce", [("xterm-256color", True), ("screen", False)])
def test_a_resized_window_gets_the_whole_screen_again_with_the_reply_being_typed(workdir,
                                                                                 tmp_path, term,
                                                                                 bce):
    session = TermSession(workdir, counting_generator(tmp_path), term=term, bce=bce)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("1")
    session.wait_for(lambda: session.rows()[6] == QUESTION + "1", "the typed text")

    def resize(rows, columns):
        session.screen.resize(rows, columns)
        session.child.setwinsize(rows, columns)

    resize(15, 60)
    session.wait_for(lambda: session.rows()[0] == "keltra needs a window of 80 x 25",
                     "the notice in a small window")
    assert session.colours() == {("white", "black")}  # in the screen's own colours
    session.send("2")  # typed while the window is small: it is in the reply
    for rows, columns in ((30, 100), (25, 80)):
        resize(rows, columns)
        whole = BANNER + [QUESTION + "12"] + [""] * (rows - 7)
        session.wait_for(lambda: session.rows() == whole and not session.screen.cursor.hidden
                         and (session.cursor_row(), session.screen.cursor.x)
                         == (7, len(QUESTION) + 2), f"the whole screen at {columns} x {rows}")
    session.send("\r")
    assert session.finish() == 0
    assert session.rows() == screen(run_lines("12", 12))


def test_row_25_stays_blank_where_the_cursor_place_cannot_be_asked(workdir, tmp_path):
    # rxvt's entry has no cursor-position report; the generator leaves the cursor on row 25.
    generator = counting_generator(tmp_path, "printf '\\033[25;1H' >&2")
    session = TermSession(workdir, generator, term="rxvt")
    session.wait_for(session.awaiting_reply, "the question")
    session.send("30\r")
    assert session.finish() == 0
    assert b"\x1b[6n" not in session.output
    assert session.rows() == screen(run_lines("30", 30))


def test_each_line_ends_once_on_the_terminal_and_as_cr_lf_in_a_transcript(workdir, tmp_path):
    # The screen with the keys, the screen with a piped reply, and a message on standard error.
    for number, command in enumerate(["keltra", "echo 2 | keltra", "keltra < /dev/null"]):
        directory = workdir / str(number)
        directory.mkdir()
        session = Session(directory, counting_generator(tmp_path / str(number)), command)
        if command == "keltra":
            session.wait_for(session.awaiting_reply, "the question")
            session.send("2\r")
        session.finish()
        assert b"\r\r\n" not in session.output, command
        assert session.output.count(b"\r\n") >= 2, command
    redirected = run_keltra(workdir, b"2\r\n", counting_generator(tmp_path / "again"))
    assert redirected.status == 0
    assert redirected.stdout.count(b"\r\n") == redirected.stdout.count(b"\n") > 10


def test_escape_sequences_typed_in_line_mode_are_left_out_of_the_reply(workdir, tmp_path):
    session = TermSession(workdir, counting_generator(tmp_path), term="dumb")
    session.wait_for(lambda: session.output.endswith(QUESTION.encode()), "the question")
    session.send("1" + ESC + "[D" + "2" + ESC + "OA" + ESC + "[3~\r")
    assert session.finish() == 0
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 12
    assert b"Redo from start" not in session.output


def test_esc_then_a_key_typed_later_erases_the_line_and_types_the_key(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path))
    session.wait_for(session.awaiting_reply, "the question")
    session.send("junk")
    session.wait_for(lambda: session.rows()[6] == QUESTION + "junk", "the text typed")
    session.send(ESC)
    # A key well after the wait for the rest of a sequence (50 ms) but well within ten times
    # it: Esc alone, then the key. The pause is the typing being tested, not a wait for keltra.
    time.sleep(0.25)
    session.send("3")
    session.wait_for(lambda: session.rows()[6] == QUESTION + "3", "the line erased, then 3")
    session.send("\r")
    assert session.finish() == 0
    assert session.screen.bells == 0
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 3


def test_the_question_scrolling_before_the_first_entry_leaves_row_25_blank(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path))
    lines = BANNER + [QUESTION + "x"]
    for rejected in range(1, 11):
        session.wait_for(lambda: session.awaiting_reply(rejected - 1), "the question")
        session.send("x\r")
        lines += ["", "Redo from start", "? x" if rejected < 10 else "? 1"]
    session.wait_for(lambda: session.awaiting_reply(10), "the tenth rejection")
    session.send("1\r")
    assert session.finish() == 0
    lines += entry_lines(1, "pw1") + COMPLETION
    assert session.rows() == screen(lines)


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
def test_a_resize_in_a_real_emulator_draws_the_whole_screen_again(workdir, tmp_path):
    done = workdir / "done"
    pane = TmuxWindow(workdir, counting_generator(tmp_path), f"keltra; touch {done}; sleep 60")
    try:
        pane.wait_for(lambda: pane.rows()[6:7] == [QUESTION.rstrip()], "the question")
        pane.run("send-keys", "-t", "0", "1")
        pane.wait_for(lambda: pane.rows()[6] == QUESTION + "1", "the typed text")
        pane.run("resize-window", "-t", "0", "-x", "50", "-y", "12")
        pane.wait_for(lambda: pane.rows()[0] == "keltra needs a window of 80 x 25",
                      "the notice in a small window")
        pane.run("send-keys", "-t", "0", "2")
        pane.run("resize-window", "-t", "0", "-x", "80", "-y", "25")
        pane.wait_for(lambda: pane.rows() == BANNER + [QUESTION + "12"] + [""] * 18
                      and pane.cursor() == (7, len(QUESTION) + 3), "the whole screen")
        pane.run("send-keys", "-t", "0", "Enter")
        pane.wait_for(done.exists, "the end of the run")
        assert pane.rows() == screen(run_lines("12", 12))
    finally:
        pane.close()


def test_a_stop_while_the_generator_runs_shows_the_cursor_to_the_shell(workdir, tmp_path):
    started = tmp_path / "started"
    generator = counting_generator(tmp_path, f'[ $n = 2 ] && touch {started} && sleep 0.5')
    session = TermSession(workdir, generator,
                          "exec bash -c 'set -m; keltra; echo the shell wrote this; fg'")
    session.wait_for(session.awaiting_reply, "the question")
    session.send("3\r")
    session.wait_for(started.exists, "the second generator run")
    session.send("\x1a")
    session.wait_for(lambda: b"the shell wrote this" in session.output, "the stop")
    stopped = pyte.Screen(80, 25)
    pyte.ByteStream(stopped).feed(
        bytes(session.output[:session.output.index(b"the shell wrote this")]))
    assert not stopped.cursor.hidden
    assert session.finish() == 0
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 3
    assert not session.screen.cursor.hidden


def test_the_numeric_keypad_in_application_mode_types_the_count(workdir, tmp_path):
    # With the keypad transmitting, xterm's keypad sends ESC O q for 1, ESC O r for 2 and
    # ESC O M for its Enter.
    session = TermSession(workdir, counting_generator(tmp_path))
    session.wait_for(session.awaiting_reply, "the question")
    session.send(ESC + "Oq" + ESC + "Or" + ESC + "OM")
    assert session.finish() == 0
    assert b"Redo from start" not in session.output
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == 12


def read_call_number():
    """The number of the system call read as /proc/PID/syscall shows it for keltra (0 on
    x86-64, 3 on i386, 63 on arm64): the tracer is asked, which numbers each call it shows."""
    traced = subprocess.run(["strace", "-n", "-qq", "-e", "trace=read", "-o", "/dev/stdout",
                             str(KELTRA), "--version"], capture_output=True, text=True)
    for line in traced.stdout.splitlines():
        number, _, call = line.partition("]")
        if call.lstrip().startswith("read("):
            return number.strip("[ ")
    pytest.fail(f"the tracer showed no numbered read of keltra's: {traced.stderr}")


@pytest.mark.skipif(tracing() is not None, reason=str(tracing()))
def test_a_resize_just_before_the_wait_for_a_key_draws_the_screen_again(workdir, tmp_path):
    # Every read of keltra's returns 0.3 s late, so that the window changes while keltra has
    # looked for signals and not yet begun to wait: the new size must still wake the wait.
    # (The sanitizers' leak check cannot work under a tracer.)
    session = Session(workdir, counting_generator(tmp_path),
                      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                      "exec strace -qq -o /dev/null -e trace=read "
                      "-e inject=read:delay_exit=300ms keltra")
    session.wait_for(session.awaiting_reply, "the question", timeout=120)
    tracer = session.child.pid
    keltra = int(open(f"/proc/{tracer}/task/{tracer}/children").read().split()[0])
    read = read_call_number()

    def held_in_a_read():
        state = open(f"/proc/{keltra}/stat").read().rsplit(")", 1)[1].split()[0]
        return state == "t" and open(f"/proc/{keltra}/syscall").read().split()[0] == read

    session.wait_for(held_in_a_read, "keltra held in a read before the wait")
    drawn = session.output.count(b"\x1b[2J")
    session.screen.resize(30, 100)
    session.child.setwinsize(30, 100)
    session.wait_for(lambda: session.output.count(b"\x1b[2J") > drawn, "the screen drawn again")
    assert session.rows()[:7] == BANNER + [QUESTION.rstrip()]
    session.send("1\r")
    assert session.finish() == 0


# (keys typed ahead on the terminal, the transcript's reply line, entries)
REDIRECTED_KEYS = [
    ("99" + ESC + "5\r", "5", 5),  # Esc erases the line
    ("12" + ESC + "[D3\r", "13", 13),  # Left, and 3 over the 2
    ("12" + ESC + "[H3\r", "32", 32),  # Home
]

# keltra starts once the terminal holds the typed line.
WHEN_TYPED = ("python3 -c 'import fcntl, struct, termios, time\n"
              "while not struct.unpack(\"i\", fcntl.ioctl(0, termios.FIONREAD, bytes(4)))[0]:\n"
              "    time.sleep(0.01)'; exec keltra > out")


@pytest.mark.parametrize("keys, reply, entries", REDIRECTED_KEYS)
def test_keys_from_a_terminal_are_edited_with_the_output_redirected(workdir, tmp_path, keys,
                                                                    reply, entries):
    session = TermSession(workdir, counting_generator(tmp_path), WHEN_TYPED)
    session.send(keys)
    assert session.finish() == 0
    lines = (workdir / "out").read_bytes().decode().split("\r\n")
    assert lines[6] == QUESTION + reply
    assert (workdir / "PWord.dbf").read_bytes().count(b"\r\n") == entries


def test_a_key_the_entry_names_is_that_key_where_no_family_sends_it(workdir, tmp_path):
    # An entry of its own whose Del sends a sequence of no terminal family: only the entry's
    # table makes it Del.
    source = tmp_path / "entry.src"
    source.write_text("keltra-own-del|an xterm whose Del sends ESC [ 99 ~,\n"
                      "\tkdch1=\\E[99~, use=xterm-256color,\n")
    terminfo = tmp_path / "terminfo"
    subprocess.run(["tic", "-x", "-o", str(terminfo), str(source)], check=True)
    session = TermSession(workdir, counting_generator(tmp_path), term="keltra-own-del",
                          env={"TERMINFO": str(terminfo)})
    session.wait_for(session.awaiting_reply, "the question")
    # 12, Left, Del: a count of 1 where the sequence is Del, 12 where it is not.
    session.send("12" + ESC + "[D" + ESC + "[99~\r")
    assert session.finish() == 0
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")
