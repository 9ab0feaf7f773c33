# SPDX-License-Identifier: MIT
"""The terminal lent to the generator: what it writes stays on the screen, whether or not the
terminal can tell where its cursor is and however late it would answer; keys typed meanwhile
never land on the screen; nothing keltra asked reaches the screen or the next program."""

import shutil

import pytest

from conftest import counting_generator
from helpers import (BANNER, COMPLETION, QUESTION, WAIT_FOR_TYPED_KEYS, TermSession, TmuxWindow,
                     entry_lines, run_lines, screen)


def lines_with_the_generators(count):
    """A run of `count` entries whose generator writes "generator line N" on standard error
    before each entry's lines."""
    lines = BANNER + [QUESTION + str(count)]
    for number in range(1, count + 1):
        lines += ["generator line %d" % number] + entry_lines(number, "pw%d" % number)
    return lines + COMPLETION


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
@pytest.mark.parametrize("term", ["rxvt", "tmux-256color"])
def test_every_line_the_generator_writes_stays_on_a_real_terminal(workdir, tmp_path, term):
    # rxvt's entry says nothing of a cursor report; tmux's own does.
    done = workdir / "done"
    generator = counting_generator(tmp_path, 'echo "generator line $n" >&2')
    pane = TmuxWindow(workdir, generator, f"TERM={term} keltra; touch {done}; sleep 60")
    try:
        pane.wait_for(lambda: pane.rows()[6:7] == [QUESTION.rstrip()], "the question")
        pane.run("send-keys", "-t", "0", "9", "Enter")
        pane.wait_for(done.exists, "the end of the run")
        expected = lines_with_the_generators(9)
        assert pane.rows() == screen(expected)
        shown = [row for row in pane.history() if row]
        assert shown == [line for line in expected if line]
    finally:
        pane.close()


@pytest.mark.parametrize("answers", [True, False])
def test_the_generators_lines_stay_and_no_blank_line_is_added(workdir, tmp_path, answers):
    generator = counting_generator(tmp_path, '[ $((n % 3)) = 0 ] && echo "generator line $n" >&2')
    session = TermSession(workdir, generator, answers=answers)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("6\r")
    assert session.finish() == 0
    lines = BANNER + [QUESTION + "6"]
    for number in range(1, 7):
        if number % 3 == 0:
            lines.append("generator line %d" % number)
        lines += entry_lines(number, "pw%d" % number)
    assert session.rows() == screen(lines + COMPLETION)


def test_keys_typed_while_the_generator_runs_are_not_shown(workdir, tmp_path):
    started = tmp_path / "started"
    generator = counting_generator(
        tmp_path, f"[ $n = 2 ] && touch {started} && {WAIT_FOR_TYPED_KEYS}")
    session = TermSession(workdir, generator)
    session.wait_for(session.awaiting_reply, "the question")
    session.send("3\r")
    session.wait_for(started.exists, "the second generator run")
    session.send("xyz\r")
    assert session.finish() == 0
    assert session.rows() == screen(run_lines("3", 3))


# (how late the answer comes, entries, how long each generator run takes)
LATE_ANSWERS = [(0.5, 3, 1), (2.0, 1, 0)]


@pytest.mark.parametrize("delay, count, seconds", LATE_ANSWERS)
def test_a_late_answer_never_reaches_the_screen_or_the_next_program(workdir, tmp_path, delay,
                                                                     count, seconds):
    # A terminal over a slow link: whatever keltra asks is answered `delay` seconds late,
    # during the next generator run or after keltra, where a shell reads what comes from the
    # terminal for 3 seconds.
    generator = counting_generator(tmp_path, f"sleep {seconds}")
    session = TermSession(workdir, generator,
                          "exec bash -c 'keltra; read -r -t 3 -n 20 got; echo \"read [$got]\"'")
    session.answer_delay = delay
    session.wait_for(session.awaiting_reply, "the question")
    session.send(f"{count}\r")
    session.finish()
    lines = run_lines(str(count), count)
    expected = screen(lines)
    expected[min(len(lines), 23)] = "read []"  # the shell's line where keltra left the cursor
    assert session.rows() == expected
