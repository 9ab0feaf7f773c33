"""Two runs of keltra at once on the real binary: appends to one list file never lose or mix
records, and a second run in a directory where one is running ends at once."""

import collections
import fcntl
import os
import re
import signal
import subprocess
import time

import pytest

from conftest import KELTRA, RP, counting_generator, record

RECORD = re.compile(rb'"( [1-9] | [1-9][0-9]|[1-9][0-9][0-9])","([!-~]{8})"\r\n')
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
        deadline = time.monotonic() + 30
        while (tmp_path / "counter").read_text().strip() != "2":
            assert time.monotonic() < deadline, "the first run never reached its second entry"
            time.sleep(0.01)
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
