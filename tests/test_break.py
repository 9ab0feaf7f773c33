"""The break key (the terminal's interrupt key, Ctrl+C) on a real pseudo-terminal: "*Break*"
where the cursor stands, the files closed, the key prompt, and the terminal given back."""

import os
import signal
import time

from conftest import counting_generator, record, start_telling_the_pid
from test_terminal import BANNER, QUESTION, Session

PROMPT = "Hit any key to return to system"
# bash goes on after a child that took the interrupt key itself, and tells its status.
WITH_STATUS = "exec bash -c 'stty -g > before; keltra; echo status=$?; stty -g > after'"
# Run after keltra on the same terminal: tells what typed bytes are left to read.
LEFT_TO_READ = ("/usr/bin/python3 -c 'import os, select; "
                "print(\"left=%r\" % (os.read(0, 100) if select.select([0], [], [], 0.5)[0] "
                "else b\"\"))'")


def wait_for_file(path, session):
    session.wait_for(path.exists, f"{path.name} to appear")


def press_until_ended(session, key, every=0.2, timeout=120):
    """Presses `key` every `every` seconds until keltra has ended, and returns its status.
    keltra throws away what was typed before it reads the key, and on a busy machine that
    can come after the first press. A key is pressed only while the terminal does not echo,
    so that none is left for the terminal to show once keltra has given it back."""
    deadline = time.monotonic() + timeout
    pressed_at = time.monotonic()
    while not session.ended:
        assert time.monotonic() < deadline, "keltra never ended:\n" + "\n".join(session.rows())
        now = time.monotonic()
        if now - pressed_at >= every and not session.child.getecho():
            session.send(key)
            pressed_at = now
        session.pump()
    return session.finish()


def test_break_at_the_question_follows_the_typed_text(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path),
                      WITH_STATUS)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("12")
    session.wait_for(lambda: session.rows()[6].endswith("? 12"), "the typed text")
    session.send("\x03")
    session.wait_for(lambda: PROMPT in session.rows(), "the key prompt")
    assert session.rows()[6:8] == [QUESTION + "12*Break*", PROMPT]
    press_until_ended(session, "x")
    rows = session.rows()
    assert rows[:6] == BANNER
    assert rows[8] == "status=0"  # the key was taken, not echoed
    assert not (workdir / "PWord.dbf").exists()
    assert (workdir / "before").read_text() == (workdir / "after").read_text()


def test_break_while_the_generator_runs_keeps_the_closed_records(workdir, tmp_path):
    started = tmp_path / "started"
    generator = counting_generator(tmp_path, f'[ $n = 2 ] && touch {started} && sleep 5')
    session = Session(workdir, generator,
                      WITH_STATUS)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("5\r")
    wait_for_file(started, session)
    session.send("\x03")  # the whole foreground group gets it: the generator ends too
    session.wait_for(lambda: PROMPT in session.rows(), "the key prompt")
    rows = session.rows()
    at = rows.index(PROMPT)
    assert rows[at - 2:at] == ["Writing  1 :pw1", "^C*Break*"]
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")
    press_until_ended(session, " ")
    assert "status=0" in session.rows()
    assert (workdir / "before").read_text() == (workdir / "after").read_text()


def test_break_with_output_redirected_takes_no_key(workdir, tmp_path):
    out = workdir / "out.txt"
    session = Session(workdir, counting_generator(tmp_path),
                      f"exec bash -c 'keltra > {out}; echo status=$?'")
    session.wait_for(lambda: out.exists() and out.read_bytes().endswith(b"? "), "the question")
    session.send("3")
    time.sleep(0.2)
    session.send("\x03")
    session.finish()
    assert session.rows()[0] == "3^Cstatus=0"  # the terminal's own echo, then the shell's
    text = out.read_bytes()
    assert text.endswith(b"(max = 999)? *Break*"), text[-80:]
    assert PROMPT.encode() not in text


def test_the_break_ending_throws_away_the_keys_typed_ahead(workdir, tmp_path):
    # The break comes as a signal, not as the key: the terminal would throw the typed keys
    # away itself on its interrupt key.
    start, pid_file = start_telling_the_pid(tmp_path / "start")
    out = workdir / "out.txt"
    session = Session(workdir, counting_generator(tmp_path, "sleep 0.1"),
                      f"{start} > {out}; {LEFT_TO_READ}")
    session.wait_for(lambda: out.exists() and out.read_bytes().endswith(b"? "), "the question")
    session.send("20\r")
    session.wait_for(lambda: b"Writing  1 :pw1" in out.read_bytes(), "the first entry")
    session.send("xyz\r")
    session.wait_for(lambda: "xyz" in session.rows(), "the line typed ahead")
    os.kill(int(pid_file.read_text()), signal.SIGINT)
    assert session.finish() == 0
    assert session.rows()[:4] == ["20", "xyz", "status=0", "left=b''"]
    assert out.read_bytes().endswith(b"*Break*"), out.read_bytes()[-80:]
