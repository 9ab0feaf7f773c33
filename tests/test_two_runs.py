# SPDX-License-Identifier: MIT
"""Two runs of keltra at once on the real binary: appends to one list file never lose or mix
records, and a second run in a directory where one is running ends at once."""

import collections
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import KELTRA, RP, counting_generator
from helpers import RECORD_LENGTH, another_user, need, record, record_pattern, wait_until

RECORD = record_pattern()
SHOWN = re.compile(rb"Writing (?: [1-9] | [1-9][0-9]|[1-9][0-9][0-9]):([!-~]{8})\r\n")
REPETITIONS = 3


def start(directory, reply: bytes, path: str):
    """keltra started in `directory` with `reply` on its input and `path` as PATH."""
    environment = {"PATH": path}
    keltra = subprocess.Popen([str(KELTRA)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=directory, env=environment)
    keltra.stdin.write(reply)
    keltra.stdin.flush()
    return keltra


@pytest.mark.parametrize("repetition", range(REPETITIONS))
def test_two_runs_of_999_into_one_list_file_keep_every_record(tmp_path, repetition):
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    second.mkdir()
    (first / "PWord.dbf").write_bytes(b"")
    os.link(first / "PWord.dbf", second / "PWord.dbf")  # one list file in two directories
    path = f"{RP.parent}:/usr/bin:/bin"
    runs = [start(directory, b"999\n", path) for directory in (first, second)]
    shown = []
    for run in runs:
        out, err = run.communicate(timeout=300)
        assert run.returncode == 0, err
        shown += SHOWN.findall(out)
    list_file = (first / "PWord.dbf").read_bytes()
    records = RECORD.findall(list_file)
    assert len(records) == 1998
    assert b"".join(record(int(n), password) for n, password in records) == list_file
    assert len(shown) == 1998
    assert collections.Counter(password for _, password in records) == \
        collections.Counter(shown), "each password shown is recorded exactly once"
    assert max(collections.Counter(shown).values()) == 1


def test_a_second_run_in_the_same_directory_ends_at_once_touching_nothing(workdir, tmp_path):
    release = tmp_path / "release"
    generator = counting_generator(
        tmp_path, f'[ $n = 2 ] && while [ ! -e {release} ]; do sleep 0.01; done')
    path = f"{generator}:/usr/bin:/bin"
    running = start(workdir, b"3\n", path)
    try:
        wait_until(lambda: (tmp_path / "counter").read_text().strip() == "2",
                   "the first run never reached its second entry", timeout=30)
        before = {name: (workdir / name).read_bytes() for name in ("PWTemp.txt", "PWord.dbf")}
        mtimes = {name: (workdir / name).stat().st_mtime_ns for name in before}

        second = subprocess.run([str(KELTRA)], input=b"1\n", capture_output=True, cwd=workdir,
                                env={"PATH": path}, timeout=10)
        assert second.returncode == 1
        assert second.stderr == \
            b"keltra: Permission denied: another keltra is running in this directory\n"
        assert second.stdout == b"", "nothing shown, not even the banner"
        for name, contents in before.items():
            assert (workdir / name).read_bytes() == contents, name
            assert (workdir / name).stat().st_mtime_ns == mtimes[name], name
    finally:
        release.touch()  # the first run goes on, also when a check above failed
    out, err = running.communicate(timeout=30)
    assert running.returncode == 0, err
    assert (workdir / "PWord.dbf").read_bytes() == \
        record(1, b"pw1") + record(2, b"pw2") + record(3, b"pw3")


def test_a_run_waits_for_the_list_file_and_the_break_key_ends_the_wait(workdir, tmp_path):
    (workdir / "PWord.dbf").write_bytes(record(1, b"old"))
    path = f"{counting_generator(tmp_path)}:/usr/bin:/bin"
    with open(workdir / "PWord.dbf", "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)  # as another run appending at this moment
        waiting = start(workdir, b"2\n", path)
        time.sleep(1)
        assert waiting.poll() is None, "keltra waits for the lock"
        assert (workdir / "PWord.dbf").read_bytes() == record(1, b"old")
        waiting.send_signal(signal.SIGINT)
        out, err = waiting.communicate(timeout=10)
    assert waiting.returncode == 0, err
    assert out.endswith(b" 1 : pw1     \r\n*Break*")
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"old")


def test_a_run_goes_on_once_the_list_file_is_free(workdir, tmp_path):
    path = f"{counting_generator(tmp_path)}:/usr/bin:/bin"
    (workdir / "PWord.dbf").write_bytes(b"")
    with open(workdir / "PWord.dbf", "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        waiting = start(workdir, b"2\n", path)
        time.sleep(0.5)
        assert (workdir / "PWord.dbf").read_bytes() == b""
    out, err = waiting.communicate(timeout=30)
    assert waiting.returncode == 0, err
    assert (workdir / "PWord.dbf").read_bytes() == record(1, b"pw1") + record(2, b"pw2")


NOBODY = 65534
REFUSED = b"keltra: Permission denied: another keltra is running in this directory\n"
# Each run's generator writes a password of its own run's letter and keeps what it wrote.
OWN_GENERATOR = """#!/bin/sh
n=$(od -An -N3 -tu4 /dev/urandom | tr -d ' ')
password=$(printf '%s%07d' "$RUN" $((n % 10000000)))
echo "$password" >> "$LOGS/$RUN"
sleep 0.01
printf '%s\\r\\n' "$password"
"""


@pytest.fixture
def unreadable_directory():
    """A directory an unprivileged user may write and search but not read (mode 0300), with
    the programs beside it, or a skip."""
    need(another_user)
    top = Path(tempfile.mkdtemp(prefix="keltra-unreadable-"))
    top.chmod(0o755)
    (top / "bin").mkdir(mode=0o755)
    shutil.copy2(KELTRA, top / "bin" / "keltra")
    (top / "bin" / "RP.COM").write_text(OWN_GENERATOR)
    (top / "bin" / "RP.COM").chmod(0o755)
    (top / "logs").mkdir()
    (top / "logs").chmod(0o777)
    work = top / "work"
    work.mkdir()
    os.chown(work, NOBODY, NOBODY)
    work.chmod(0o300)
    yield top
    shutil.rmtree(top)


@pytest.mark.parametrize("runs", [2, 3, 10])
def test_runs_in_a_directory_the_user_cannot_read_run_alone_or_not_at_all(unreadable_directory,
                                                                          runs):
    top = unreadable_directory
    letters = "ABCDEFGHIJ"[:runs]
    reply = top / "reply"
    reply.write_bytes(b"20\n")
    started = []
    replies = []
    for letter in letters:
        replies.append(reply.open("rb"))
        environment = {"PATH": f"{top / 'bin'}:/usr/bin:/bin", "RUN": letter,
                       "LOGS": str(top / "logs"), "ASAN_OPTIONS": "detect_leaks=0"}
        started.append(subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
             str(top / "bin" / "keltra")],
            stdin=replies[-1], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            cwd=top / "work", env=environment))
    recorded = collections.Counter()
    ran = 0
    for letter, keltra in zip(letters, started):
        out, err = keltra.communicate(timeout=120)
        assert keltra.returncode in (0, 1)
        if keltra.returncode == 1:
            assert (out, err) == (b"", REFUSED), "refused at once, showing nothing"
            continue
        ran += 1
        assert err == b""
        shown = [password.decode() for password in SHOWN.findall(out)]
        written = (top / "logs" / letter).read_text().split()
        assert shown == written, "every password shown is one its own generator wrote"
        recorded.update(shown)
    for opened in replies:
        opened.close()
    assert ran >= 1
    list_file = (top / "work" / "PWord.dbf").read_bytes()
    assert collections.Counter(password.decode() for _, password in RECORD.findall(list_file)) \
        == recorded
    assert len(list_file) == RECORD_LENGTH * 20 * ran


def test_a_directory_where_no_lock_can_be_had_is_refused_before_anything_is_shown(
        unreadable_directory):
    # Neither readable, so that the directory cannot be locked, nor writable, so that the
    # capture file cannot be made to hold the lock in its place.
    top = unreadable_directory
    (top / "work").chmod(0o100)
    completed = subprocess.run(
        ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
         str(top / "bin" / "keltra")],
        input=b"1\n", capture_output=True, cwd=top / "work", timeout=60,
        env={"PATH": f"{top / 'bin'}:/usr/bin:/bin", "RUN": "A", "LOGS": str(top / "logs")})
    assert completed.returncode == 1
    assert completed.stderr == b"keltra: Path/File access error: PWTemp.txt: Permission denied\n"
    assert completed.stdout == b"", "refused before the banner"
    assert not (top / "logs" / "A").exists(), "the generator never ran"


# A generator that, while the file $HOLD exists, tells it waits ($LOGS/$RUN.waiting) and waits.
HOLDING_GENERATOR = """#!/bin/sh
if [ -e "$HOLD" ]; then
  touch "$LOGS/$RUN.waiting"
  while [ -e "$HOLD" ]; do sleep 0.01; done
fi
printf 'pw%s\\r\\n' "$RUN"
"""


@pytest.mark.parametrize("first_mode, second_mode", [(0o300, 0o700), (0o700, 0o300)],
                         ids=["0300 then 0700", "0700 then 0300"])
def test_runs_that_start_under_different_modes_of_the_directory_exclude_each_other(
        unreadable_directory, first_mode, second_mode):
    top = unreadable_directory
    (top / "bin" / "RP.COM").write_text(HOLDING_GENERATOR)
    hold = top / "logs" / "hold"
    hold.touch()

    def keltra(letter, mode):
        (top / "work").chmod(mode)
        environment = {"PATH": f"{top / 'bin'}:/usr/bin:/bin", "RUN": letter, "HOLD": str(hold),
                       "LOGS": str(top / "logs"), "ASAN_OPTIONS": "detect_leaks=0"}
        process = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
             str(top / "bin" / "keltra")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            cwd=top / "work", env=environment)
        return process

    first = keltra("A", first_mode)
    first.stdin.write(b"2\n")
    first.stdin.flush()
    try:
        wait_until(lambda: (top / "logs" / "A.waiting").exists(),
                   "the first run's generator never ran", timeout=30, process=first)
        # The reply through communicate, which takes a run that ended before it read it (the
        # refusal comes first) as no fault of the test's.
        second = keltra("B", second_mode)
        out, err = second.communicate(input=b"1\n", timeout=60)
        assert (second.returncode, out, err) == (1, b"", REFUSED)
    finally:
        hold.unlink()
    out, err = first.communicate(timeout=60)
    assert first.returncode == 0, err
    assert out.endswith(b"PWord.dbf Created.\r\nand placed in the current directory.\r\n")
    (top / "work").chmod(0o700)
    assert (top / "work" / "PWord.dbf").read_bytes() == record(1, b"pwA") + record(2, b"pwA")
