# SPDX-License-Identifier: MIT
"""The list's append where the system refuses pwritev2 (kernels before 4.6 have no such call,
those before 4.16 no RWF_APPEND): a run ended normally, by Ctrl+C and by SIGTERM leaves a
whole list, and a process appending lines beside it as fast as it can loses none."""

import os
import re
import signal
import subprocess
import sys

import pytest

import refused_calls
from conftest import KELTRA, counting_generator
from helpers import PROMPT, Session, record_pattern, wait_until

ENTRIES = 50
STOPPED_AFTER = 20
APPENDED = re.compile(rb"appended line (\d{7})\r\n")
RECORDED = record_pattern(rb"pw\d{1,3} *")

# Appends one line a write, with O_APPEND, as fast as it can, until its input ends; then
# tells how many it wrote.
APPENDER = r"""
import os, select, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND)
count = 0
while not select.select([0], [], [], 0)[0]:
    for _ in range(64):
        os.write(fd, b"appended line %07d\r\n" % count)
        count += 1
print(count)
"""


@pytest.fixture(scope="module")
def refusable():
    why = refused_calls.why_not_refusable("pwritev2")
    if why is not None:
        pytest.skip(why)


def assert_whole(contents, appended, records):
    """The list holds every appended line, in order, and records 1 to `records`, each whole
    on a line of its own, and nothing else."""
    assert [int(n) for n in APPENDED.findall(contents)] == list(range(appended)), \
        "every appended line, whole and in order"
    assert [int(found.group(1)) for found in RECORDED.finditer(contents)] == \
        list(range(1, records + 1))
    # A line of the appender's that crosses a page is shown to a reader a page at a time:
    # a record appended when keltra looked just then gets a line end before it.
    lines = re.findall(rb"[^\n]*\n|[^\n]+$", contents)
    left = [(index, line) for index, line in enumerate(lines)
            if not APPENDED.fullmatch(line) and not RECORDED.fullmatch(line)
            and not (line == b"\r\n" and RECORDED.fullmatch(lines[index + 1]))]
    assert left == [], "nothing else, nothing mangled"


@pytest.mark.parametrize("error", ["ENOSYS", "EOPNOTSUPP"])
@pytest.mark.parametrize("ending", ["normal", "Ctrl+C", "SIGTERM"])
def test_with_pwritev2_refused_an_appender_beside_the_run_loses_no_line(
        refusable, workdir, tmp_path, error, ending):
    list_file = workdir / "PWord.dbf"
    list_file.write_bytes(b"")
    generator = counting_generator(tmp_path)
    keltra = refused_calls.command("pwritev2", error, [str(KELTRA)])
    appender = None
    session = process = None
    try:
        if ending == "Ctrl+C":
            session = Session(workdir, generator, "exec " + " ".join(keltra))
            session.wait_for(session.awaiting_reply, "the question")
            session.send(f"{ENTRIES}\r")
            shown = session.wait_for
        else:
            env = dict(os.environ, PATH=f"{generator}:/usr/bin:/bin",
                       ASAN_OPTIONS="detect_leaks=0")
            env.pop("COMSPEC", None)
            reply = tmp_path / "reply"
            reply.write_bytes(b"%d\n" % ENTRIES)
            with open(reply, "rb") as typed:
                process = subprocess.Popen(keltra, stdin=typed, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, cwd=workdir, env=env)
        wait_until(lambda: list_file.stat().st_size > 0, "keltra never appended",
                   process=process)
        appender = subprocess.Popen([sys.executable, "-c", APPENDER, str(list_file)],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        records = ENTRIES
        if ending == "Ctrl+C":
            shown(lambda: b"Writing  %d" % STOPPED_AFTER in session.output, "entry 20")
            session.send("\x03")
            session.wait_for(lambda: PROMPT in session.rows(), "the key prompt")
            session.send("x")
            assert (session.finish(), session.child.signalstatus) == (0, None)
            records = session.output.count(b"Writing ")
        elif ending == "SIGTERM":
            wait_until(lambda: list_file.read_bytes().count(b'","pw') >= STOPPED_AFTER,
                       "entry 20 never written", process=process)
            process.send_signal(signal.SIGTERM)
            out, _ = process.communicate(timeout=60)
            assert process.returncode == -signal.SIGTERM
            records = out.count(b"Writing ")
        else:
            out, err = process.communicate(timeout=60)
            assert (process.returncode, err) == (0, b"")
        appended, _ = appender.communicate(b"end\n", timeout=60)
        contents = list_file.read_bytes()
        kept = len(RECORDED.findall(contents))
        # An ending that comes while an entry's "Writing" line is being shown cuts that line
        # short, and closing the files then writes its record all the same: the list may
        # hold one record more than the lines shown, never fewer.
        assert kept == records or (ending != "normal" and kept == records + 1), (kept, records)
        assert_whole(contents, int(appended), kept)
        assert records >= STOPPED_AFTER
    finally:
        for started in (process, appender):
            if started is not None and started.poll() is None:
                started.kill()
                started.wait()
        if session is not None and not session.ended:
            session.child.close(force=True)
