# SPDX-License-Identifier: MIT
"""The stop key (Ctrl+Z) under an interactive shell with job control, at random moments of a
long run: each stop gives the shell its prompt, each `fg` draws keltra's screen again, and
the run goes on to its end as if it had never stopped. Nothing keltra asks the terminal
reaches the shell.

KELTRA_STOPS sets how many stops the run takes (10 unless set) and KELTRA_STOP_ENTRIES how
many entries it makes (300 unless set); the long form is
`KELTRA_STOPS=100 KELTRA_STOP_ENTRIES=999`."""

import os
import random
import re
import time

from conftest import counting_generator
from helpers import BANNER, QUESTION, RECORD_LENGTH, Session, record

STOPS = int(os.environ.get("KELTRA_STOPS", "10"))
COUNT = int(os.environ.get("KELTRA_STOP_ENTRIES", "300"))
PROMPT = b"jobs$ "
DEADLINE = 60  # seconds for each step: only a hang takes that long

# The entry's number takes three columns: " 1 ", "12 ", "123".
ENTRY_ROW = re.compile(r"Creating New Password:|(?: \d |\d\d |\d{3}): pw\d+|"
                       r"Writing (?: \d |\d\d |\d{3}):pw\d+")


def keltras_own(rows):
    """True when the screen shows only what keltra draws: its window and a blank row 25."""
    window = rows[:24]
    allowed = set(BANNER) | {QUESTION.rstrip(), QUESTION + str(COUNT), ""}
    return rows[24] == "" and all(row in allowed or ENTRY_ROW.fullmatch(row) for row in window)


def ended_too_soon(session):
    """Why the run is over before its end: keltra's message, or the shell's prompt back."""
    failure = re.search(rb"keltra: [^\r\n]*", session.output)
    if failure:
        return failure.group().decode(errors="replace")
    if "PWord.dbf Created." not in session.rows() and session.output.endswith(PROMPT) \
            and session.output.count(PROMPT) > session.output.count(b"Stopped") + 1:
        return "keltra ended before the list was complete"
    return None


def test_stops_at_random_moments_of_a_long_run_and_fg_goes_on(workdir, tmp_path):
    slow = tmp_path / "slow"
    slow.touch()
    # Slow while the stops come, so that they are spread over the run; fast afterwards.
    generator = counting_generator(tmp_path, f"[ -e {slow} ] && sleep 0.02")
    session = Session(workdir, generator,
                      f"HOME={tmp_path} HISTFILE=/dev/null PS1='jobs$ ' exec bash --norc -i")
    session.wait_for(lambda: session.output.endswith(PROMPT), "the shell's prompt")
    session.send("keltra\r")
    session.wait_for(session.awaiting_reply, "the question")
    stop_took = []

    def stop_and_go_on(number):
        session.send("\x1a")
        started = time.monotonic()
        session.wait_for(lambda: session.output.count(b"Stopped") == number
                         and session.output.endswith(PROMPT), f"stop {number}", DEADLINE)
        stop_took.append(time.monotonic() - started)
        session.send("fg\r")
        session.wait_for(lambda: keltras_own(session.rows()), f"the screen after fg {number}",
                         DEADLINE)

    stop_and_go_on(1)  # at the question
    session.wait_for(session.awaiting_reply, "the question again")
    session.send(f"{COUNT}\r")
    for number in range(2, STOPS + 1):
        time.sleep(random.uniform(0, 0.05))
        session.pump()
        assert "PWord.dbf Created." not in session.rows(), f"the run ended before stop {number}"
        stop_and_go_on(number)
    slow.unlink()
    # The rest of the run: records keep coming until the end, and a failure keltra reports,
    # or its end without the list complete, fails the test at once.
    list_file = workdir / "PWord.dbf"
    made = -1
    while "PWord.dbf Created." not in session.rows():
        made = list_file.stat().st_size if list_file.exists() else 0
        session.wait_for(lambda: "PWord.dbf Created." in session.rows()
                         or (list_file.exists() and list_file.stat().st_size > made),
                         f"a record after {made // RECORD_LENGTH}", DEADLINE,
                         gone_wrong=lambda: ended_too_soon(session))
    session.wait_for(lambda: session.output.endswith(PROMPT), "the shell's prompt again")
    session.send("echo status=$?\r")
    session.wait_for(lambda: b"status=0" in session.output, "keltra's status")
    session.send("exit\r")
    session.finish()
    text = bytes(session.output)
    # What the shell was given to read is only what the test typed.
    assert b"command not found" not in text and b"syntax error" not in text
    assert text.count(b"Stopped") == STOPS
    expected = b"".join(record(n, b"pw%d" % n) for n in range(1, COUNT + 1))
    assert (workdir / "PWord.dbf").read_bytes() == expected
    print(f"{STOPS} stops; the longest took {max(stop_took):.3f} s to reach the shell")
