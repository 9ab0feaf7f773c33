# SPDX-License-Identifier: MIT
"""The break key (the terminal's interrupt key, Ctrl+C) on a real pseudo-terminal: "*Break*"
where the cursor stands, the files closed, the key prompt, and the terminal given back."""

import os
import signal
import subprocess
import termios
import time

import pytest

from conftest import KELTRA, counting_generator, start_telling_the_pid
from helpers import BANNER, PROMPT, QUESTION, WAIT_FOR_TYPED_KEYS, Session, record, wait_until

# bash goes on after a child that took the interrupt key itself, and tells its status.
WITH_STATUS = "exec bash -c 'stty -g > before; keltra; echo status=$?; stty -g > after'"
# Run after keltra on the same terminal: tells what typed bytes are left to read.
LEFT_TO_READ = ("/usr/bin/python3 -c 'import os, select; "
                "print(\"left=%r\" % (os.read(0, 100) if select.select([0], [], [], 0.5)[0] "
                "else b\"\"))'")


def wait_for_file(path, session):
    session.wait_for(path.exists, f"{path.name} to appear")


def keltra_pid(session):
    """The process id of keltra, the child of the shell the session runs."""
    pid = session.child.pid
    children = f"/proc/{pid}/task/{pid}/children"
    session.wait_for(lambda: open(children).read().split(), "keltra to start")
    return int(open(children).read().split()[0])


def assert_one_key_ends_it(session, key="x"):
    """At the key prompt keltra waits: a second after the prompt appeared it still runs and
    nothing more is shown. Then one key (pressed once) ends it with status 0, unechoed: the
    shell's "status=" comes on the row after the prompt."""
    session.wait_for(lambda: PROMPT in session.rows(), "the key prompt")
    # keltra waits for the key with the interrupt key made a key: what was typed before is
    # thrown away by then.
    session.wait_for(lambda: termios.tcgetattr(session.child.child_fd)[6][termios.VINTR]
                     == b"\0", "the wait for a key")
    shown = session.rows()
    waited_until = time.monotonic() + 1
    while time.monotonic() < waited_until:
        session.pump()
        assert not session.ended and session.rows() == shown, \
            "keltra did not wait for a key:\n" + "\n".join(session.rows())
    session.send(key)
    session.wait_for(lambda: any(row.startswith("status=") for row in session.rows()),
                     "keltra to end on the key")
    rows = session.rows()
    assert rows[rows.index(PROMPT) + 1] == "status=0", rows


def test_break_at_the_question_follows_the_typed_text(workdir, tmp_path):
    session = Session(workdir, counting_generator(tmp_path),
                      WITH_STATUS)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("12")
    session.wait_for(lambda: session.rows()[6].endswith("? 12"), "the typed text")
    session.send("\x03")
    session.wait_for(lambda: PROMPT in session.rows(), "the key prompt")
    assert session.rows()[6:8] == [QUESTION + "12*Break*", PROMPT]
    assert_one_key_ends_it(session)
    session.finish()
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
    # The terminal was lent with its echo off: no ^C of its own before "*Break*".
    assert rows[at - 2:at] == ["Writing  1 :pw1", "*Break*"]
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")
    assert_one_key_ends_it(session, " ")
    session.finish()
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
    # The keys come from the terminal: the one-line editor takes them, unechoed, and the
    # output gets the text typed before the break.
    assert session.rows()[0] == "status=0"
    text = out.read_bytes()
    assert text.endswith(b"(max = 999)? 3*Break*"), text[-80:]
    assert PROMPT.encode() not in text


def test_the_break_ending_throws_away_the_keys_typed_ahead(workdir, tmp_path):
    # The break comes as a signal, not as the key: the terminal would throw the typed keys
    # away itself on its interrupt key.
    start, pid_file = start_telling_the_pid(tmp_path / "start")
    out = workdir / "out.txt"
    session = Session(workdir, counting_generator(tmp_path, f"[ $n = 2 ] && {WAIT_FOR_TYPED_KEYS}"),
                      f"{start} > {out}; {LEFT_TO_READ}")
    session.wait_for(lambda: out.exists() and out.read_bytes().endswith(b"? "), "the question")
    session.send("20\r")
    session.wait_for(lambda: b"Writing  1 :pw1" in out.read_bytes(), "the first entry")
    session.send("xyz\r")
    session.wait_for(lambda: b"Writing  2 :pw2" in out.read_bytes(), "the line typed ahead")
    os.kill(int(pid_file.read_text()), signal.SIGINT)
    assert session.finish() == 0
    assert session.rows()[:2] == ["status=0", "left=b''"]
    assert out.read_bytes().endswith(b"*Break*"), out.read_bytes()[-80:]


def at_the_question(session, workdir):
    session.wait_for(session.awaiting_reply, "the question")


def during_the_entries(session, workdir):
    session.wait_for(session.awaiting_reply, "the question")
    session.send("999\r")
    session.wait_for(lambda: "Writing  2 :pw2" in session.rows(), "the second entry")


def during_the_generator(session, workdir):
    session.wait_for(session.awaiting_reply, "the question")
    session.send("5\r")
    wait_for_file(workdir / "started", session)


def interrupt_key(session):
    session.send("\x03")


def sigint_from_elsewhere(session):
    os.kill(keltra_pid(session), signal.SIGINT)


# Wherever the break comes from, the prompt waits for one key; the interrupt key is a key
# there too.
@pytest.mark.parametrize("moment", [at_the_question, during_the_entries, during_the_generator])
@pytest.mark.parametrize("make_break", [interrupt_key, sigint_from_elsewhere])
@pytest.mark.parametrize("key", ["x", "\x03"])
def test_the_key_prompt_waits_for_one_key(workdir, tmp_path, moment, make_break, key):
    started = workdir / "started"
    slow = moment is during_the_generator
    generator = counting_generator(
        tmp_path, f'[ $n = 2 ] && touch {started} && sleep 30' if slow else "")
    session = Session(workdir, generator, WITH_STATUS)
    moment(session, workdir)
    make_break(session)
    session.wait_for(lambda: PROMPT in session.rows(), "the key prompt")
    rows = session.rows()
    assert rows[rows.index(PROMPT) - 1].endswith("*Break*"), rows
    assert_one_key_ends_it(session, key)
    session.finish()
    assert (workdir / "before").read_text() == (workdir / "after").read_text()


def test_keys_typed_while_the_generator_ran_do_not_answer_the_prompt(workdir, tmp_path):
    # Keys typed on the full screen while the generator has the terminal wait in the
    # terminal, unechoed, and are read by keltra when it takes the terminal back; the break
    # ending throws them away with the rest.
    started = workdir / "started"
    generator = counting_generator(
        tmp_path, f'[ $n = 2 ] && touch {started} && {WAIT_FOR_TYPED_KEYS}\n'
                  f'[ $n = 3 ] && sleep 30')
    session = Session(workdir, generator, WITH_STATUS)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("5\r")
    wait_for_file(started, session)
    session.send("abc\r")
    session.wait_for(lambda: " 2 : pw2" in session.rows(), "the second password")
    sigint_from_elsewhere(session)
    assert_one_key_ends_it(session)
    session.finish()
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1") + record(2, b"pw2")


# What the interpreter runs: the signalled process itself (it ends by SIGINT), or a child
# that SIGINT ends while the interpreter waits for it (dash then exits with status 130).
SIGINT_ENDED = {
    "itself": "echo $$ > {pid}.new; mv {pid}.new {pid}\nexec sleep 30\n",
    "its child": "sh -c 'echo $$ > {pid}.new; mv {pid}.new {pid}; exec sleep 30'\n",
}


@pytest.mark.parametrize("ended", SIGINT_ENDED)
def test_an_interpreter_ended_by_sigint_is_the_break(workdir, tmp_path, ended):
    # SIGINT for the interpreter or its child alone, as when the interrupt key reaches only
    # its group: keltra takes it as its own break.
    pid_file = tmp_path / "interpreter.pid"
    interpreter = tmp_path / "interpreter"
    interpreter.write_text("#!/bin/dash\n" + SIGINT_ENDED[ended].format(pid=pid_file))
    interpreter.chmod(0o755)
    env = dict(os.environ, COMSPEC=str(interpreter))
    keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=workdir, env=env)
    keltra.stdin.write(b"3\n")
    keltra.stdin.flush()
    wait_until(pid_file.exists, "the interpreter never ran", process=keltra)
    os.kill(int(pid_file.read_text()), signal.SIGINT)
    out, err = keltra.communicate(timeout=60)
    assert (keltra.returncode, err) == (0, b"")
    assert out.endswith(b"*Break*"), out[-80:]


def test_an_ending_signal_at_the_key_prompt_ends_keltra_by_it(workdir, tmp_path):
    start, pid_file = start_telling_the_pid(tmp_path / "start")
    session = Session(workdir, counting_generator(tmp_path), start)
    session.wait_for(session.awaiting_reply, "the question")
    session.wait_for(pid_file.exists, "the process id")
    os.kill(int(pid_file.read_text()), signal.SIGINT)
    session.wait_for(lambda: PROMPT in session.rows(), "the key prompt")
    session.wait_for(lambda: termios.tcgetattr(session.child.child_fd)[6][termios.VINTR]
                     == b"\0", "the wait for a key")
    os.kill(int(pid_file.read_text()), signal.SIGTERM)
    session.wait_for(lambda: f"status={-signal.SIGTERM}" in session.rows(), "the end by SIGTERM")
