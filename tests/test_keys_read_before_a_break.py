# SPDX-License-Identifier: MIT
"""No key typed before the break's key prompt answers it: neither keys keltra had already
read from the terminal when the break came (typed ahead with the reply) nor keys typed while
the break ending closes the files."""

import os
import signal

from conftest import counting_generator
from helpers import Session, record
from test_break import WITH_STATUS, assert_one_key_ends_it, keltra_pid


def test_keys_read_with_the_reply_do_not_answer_the_prompt_after_a_break(workdir, tmp_path):
    started = workdir / "started"
    generator = counting_generator(tmp_path, f"[ $n = 2 ] && touch {started} && sleep 30")
    session = Session(workdir, generator, WITH_STATUS)
    session.wait_for(session.awaiting_reply, "the question")
    # One write: keltra reads the keys after the reply's Enter together with the reply.
    session.send("5\rxyz")
    session.wait_for(started.exists, "the second entry's generator")
    os.kill(keltra_pid(session), signal.SIGINT)
    assert_one_key_ends_it(session)
    session.finish()
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")


def stopped_by_the_tracer(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "t"


def test_keys_typed_while_the_break_ending_closes_the_files_do_not_answer_the_prompt(
        workdir, tmp_path):
    # The list's sync as the break ending closes the files is held for a while (strace's
    # injection, which stops keltra in that call alone): a key typed then comes after the
    # break threw the typed keys away, and before the prompt.
    started = workdir / "started"
    generator = counting_generator(tmp_path, f"[ $n = 2 ] && touch {started} && sleep 30")
    # The leak checker of a sanitizer build cannot stop keltra's threads under a tracer.
    traced = ("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
              "strace -o /dev/null -f --seccomp-bpf -e trace=fdatasync "
              "-e inject=fdatasync:delay_enter=5000000:when=1 keltra")
    session = Session(workdir, generator, WITH_STATUS.replace("keltra;", f"{traced};"))
    session.wait_for(session.awaiting_reply, "the question")
    session.send("5\r")
    session.wait_for(started.exists, "the second entry's generator")
    keltra = int(open(f"/proc/{keltra_pid(session)}/task/{keltra_pid(session)}/children")
                 .read().split()[0])
    os.kill(keltra, signal.SIGINT)
    session.wait_for(lambda: stopped_by_the_tracer(keltra), "keltra held in the list's sync")
    session.send("k")
    assert_one_key_ends_it(session)
    session.finish()
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1")
