# SPDX-License-Identifier: MIT
"""Keys keltra had already read from the terminal when a break came, typed ahead with the
reply, are thrown away with those the terminal still holds: none answers the key prompt."""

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
