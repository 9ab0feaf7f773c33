# SPDX-License-Identifier: MIT
"""keltra's own files, PWTemp.txt and PWord.dbf, on the real binary: only a regular file is
used, a symbolic link is never followed into a file of someone else's, and whatever else
stands behind the name is left untouched. Every case runs in a fresh directory."""

import os
import shutil
import socket
import stat
import subprocess
from pathlib import Path

import pytest

from conftest import counting_generator, run_keltra
from helpers import RECORD_LENGTH, record

VICTIM_TEXT = b"a file of the user's that keltra must not touch\n"
ROOT = os.geteuid() == 0
NOBODY = 65534


@pytest.fixture
def victim(workdir):
    path = workdir / "victim"
    path.write_bytes(VICTIM_TEXT)
    path.chmod(0o644)
    return path


def assert_untouched(victim: Path):
    assert victim.read_bytes() == VICTIM_TEXT
    assert stat.S_IMODE(victim.stat().st_mode) == 0o644


def refused(run, name: bytes, why: bytes):
    assert run.status == 1, run.stderr
    assert run.stderr == b"keltra: Path/File access error: " + name + b" " + why + b"\n"
    return True


# Each case makes what stands at the name in the work directory; `why` is the refusal.
CAPTURE_FILE_CASES = {
    "symbolic link to the user's file": (lambda d: os.symlink("victim", d / "PWTemp.txt"),
                                         b"is a symbolic link"),
    "symbolic link to a device": (lambda d: os.symlink("/dev/zero", d / "PWTemp.txt"),
                                  b"is a symbolic link"),
    "hard link to the user's file": (lambda d: os.link(d / "victim", d / "PWTemp.txt"),
                                     b"has other hard links"),
    "FIFO": (lambda d: os.mkfifo(d / "PWTemp.txt"), b"is not a regular file"),
    "directory": (lambda d: (d / "PWTemp.txt").mkdir(), b"is not a regular file"),
}


@pytest.mark.parametrize("case", CAPTURE_FILE_CASES)
def test_the_capture_file_is_refused_unless_a_regular_file_of_the_users(workdir, tmp_path,
                                                                         victim, case):
    make, why = CAPTURE_FILE_CASES[case]
    make(workdir)
    run = run_keltra(workdir, b"2\n", counting_generator(tmp_path), timeout=30)
    assert refused(run, b"PWTemp.txt", why)
    assert run.stdout == b"", "refused as the run begins, before anything is shown"
    assert_untouched(victim)
    assert not (workdir / "PWord.dbf").exists()
    assert (tmp_path / "counter").read_text() == "0", "the generator never ran"


@pytest.mark.skipif(not ROOT, reason="needs root to give a file to another user")
def test_a_capture_file_of_another_users_is_refused(workdir, tmp_path):
    capture = workdir / "PWTemp.txt"
    capture.write_bytes(b"theirs\n")
    capture.chmod(0o666)
    os.chown(capture, NOBODY, NOBODY)
    run = run_keltra(workdir, b"1\n", counting_generator(tmp_path))
    assert refused(run, b"PWTemp.txt", b"belongs to another user")
    assert capture.read_bytes() == b"theirs\n"


def test_a_fifo_is_refused_without_waiting_for_its_other_end(workdir, tmp_path):
    os.mkfifo(workdir / "PWord.dbf")
    run = run_keltra(workdir, b"1\n", counting_generator(tmp_path), timeout=30)
    assert refused(run, b"PWord.dbf", b"is not a regular file")
    assert stat.S_ISFIFO((workdir / "PWord.dbf").lstat().st_mode)


LIST_FILE_CASES = {
    "directory": (lambda d: (d / "PWord.dbf").mkdir(), b"is not a regular file"),
    "symbolic link to a device": (lambda d: os.symlink("/dev/null", d / "PWord.dbf"),
                                  b"is not a regular file"),
    "dangling symbolic link": (lambda d: ((d / "elsewhere").mkdir(),
                                          os.symlink("elsewhere/new", d / "PWord.dbf")),
                               b"is a dangling symbolic link"),
}


@pytest.mark.parametrize("case", LIST_FILE_CASES)
def test_the_list_file_is_refused_unless_a_regular_file(workdir, tmp_path, victim, case):
    make, why = LIST_FILE_CASES[case]
    make(workdir)
    run = run_keltra(workdir, b"2\n", counting_generator(tmp_path))
    assert refused(run, b"PWord.dbf", why)
    assert run.lines[-2:] == [" 1 : pw1     ", ""], "refused before anything is written"
    assert not (workdir / "elsewhere" / "new").exists()
    assert_untouched(victim)


@pytest.mark.skipif(not ROOT, reason="needs root to give a link to another user")
def test_a_symbolic_link_of_another_users_is_not_followed(workdir, tmp_path, victim):
    os.symlink("victim", workdir / "PWord.dbf")
    os.lchown(workdir / "PWord.dbf", NOBODY, NOBODY)
    run = run_keltra(workdir, b"2\n", counting_generator(tmp_path))
    assert refused(run, b"PWord.dbf", b"is a symbolic link that belongs to another user")
    assert_untouched(victim)


def test_the_users_own_symbolic_link_leads_to_the_list_file(workdir, tmp_path):
    (tmp_path / "lists").mkdir()
    kept = tmp_path / "lists" / "passwords.dbf"
    kept.write_bytes(record(1, b"old"))
    os.symlink(kept, workdir / "PWord.dbf")
    run = run_keltra(workdir, b"2\n", counting_generator(tmp_path))
    assert run.status == 0, run.stderr
    assert kept.read_bytes() == record(1, b"old") + record(1, b"pw1") + record(2, b"pw2")
    assert (workdir / "PWord.dbf").is_symlink()


@pytest.fixture
def loop_device(tmp_path):
    """A loop device over a scratch image of 64 KiB of known bytes, or a skip."""
    if not ROOT or shutil.which("losetup") is None:
        pytest.skip("needs root and losetup for a block device")
    image = tmp_path / "image"
    image.write_bytes(bytes(range(256)) * 256)
    attached = subprocess.run(["losetup", "--find", "--show", str(image)],
                              capture_output=True, text=True)
    if attached.returncode != 0:
        pytest.skip("no loop device here: " + attached.stderr.strip())
    device = attached.stdout.strip()
    yield device, image
    subprocess.run(["losetup", "--detach", device], check=False)


def test_a_block_device_behind_the_list_file_is_left_alone(workdir, tmp_path, loop_device):
    device, image = loop_device
    os.symlink(device, workdir / "PWord.dbf")
    run = run_keltra(workdir, b"2\n", counting_generator(tmp_path))
    assert refused(run, b"PWord.dbf", b"is not a regular file")
    subprocess.run(["blockdev", "--flushbufs", device], check=False)
    assert image.read_bytes() == bytes(range(256)) * 256


def test_a_socket_as_the_list_file_is_refused(workdir, tmp_path):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listener.bind(str(workdir / "PWord.dbf"))
        run = run_keltra(workdir, b"1\n", counting_generator(tmp_path), timeout=30)
    finally:
        listener.close()
    assert refused(run, b"PWord.dbf", b"is not a regular file")


SWAPPER = """
import os, sys, time
work, owner = sys.argv[1], int(sys.argv[2])
capture, plain, link = (os.path.join(work, name) for name in ("PWTemp.txt", "plain", "link"))
swaps = 0
while True:
    try:
        open(plain, "wb").close()
        os.replace(plain, capture)
        # Now and then a moment's rest with a plain file in place: a keltra that is slower
        # than this loop (under an emulator) still meets one, as a native one does at times.
        swaps += 1
        if swaps % 256 == 0:
            time.sleep(0.005)
        os.symlink("victim", link)
        if owner >= 0:
            os.lchown(link, owner, owner)
        os.replace(link, capture)
    except OSError:
        pass
"""


@pytest.mark.parametrize("link_owner", ["the user", "another user"])
def test_a_link_swapped_in_for_the_capture_file_is_never_written_through(workdir, tmp_path,
                                                                         victim, link_owner):
    # Another process swaps PWTemp.txt for a symbolic link to the victim and back, as fast as
    # it can, while keltra runs 200 times: the generator's output goes only into the file
    # keltra opened itself, never through the link.
    if link_owner == "another user" and not ROOT:
        pytest.skip("needs root to give a link to another user")
    owner = NOBODY if link_owner == "another user" else -1
    generator = counting_generator(tmp_path)
    swapper = subprocess.Popen(["/usr/bin/python3", "-c", SWAPPER, str(workdir), str(owner)])
    outcomes = {"recorded": 0, "refused": 0}
    try:
        for _ in range(200):
            run = run_keltra(workdir, b"1\n", generator, timeout=30)
            if run.status == 0:
                outcomes["recorded"] += 1
            else:
                # A link, or a file that lost its name, where keltra opened PWTemp.txt.
                assert run.stderr.startswith(b"keltra: Path/File access error: PWTemp.txt "), \
                    run.stderr
                outcomes["refused"] += 1
            assert_untouched(victim)
    finally:
        swapper.kill()
        swapper.wait()
    assert outcomes["recorded"] > 0, outcomes
    records = (workdir / "PWord.dbf").read_bytes()
    assert len(records) == RECORD_LENGTH * outcomes["recorded"]


def in_a_sticky_shared_directory(workdir: Path) -> Path:
    workdir.chmod(0o1777)
    return workdir


LIST_FILE_OWNER_CASES = {
    "another user's, writable by everyone": (NOBODY, 0o666, b"belongs to another user"),
    "another user's, writable by the owner alone": (NOBODY, 0o644, b"belongs to another user"),
    "the user's own, writable by everyone": (None, 0o666, b"is writable by everyone"),
    "the user's own, writable by the group": (None, 0o664, None),
}


@pytest.mark.parametrize("case", LIST_FILE_OWNER_CASES)
def test_a_list_file_must_be_the_users_own_and_not_writable_by_everyone(workdir, tmp_path,
                                                                         case):
    owner, mode, why = LIST_FILE_OWNER_CASES[case]
    if owner is not None and not ROOT:
        pytest.skip("needs root to give a file to another user")
    directory = in_a_sticky_shared_directory(workdir)
    planted = record(1, b"theirs")
    list_file = directory / "PWord.dbf"
    list_file.write_bytes(planted)
    list_file.chmod(mode)
    if owner is not None:
        os.chown(list_file, owner, owner)
    run = run_keltra(directory, b"3\n", counting_generator(tmp_path))
    if why is None:
        assert run.status == 0, run.stderr
        assert list_file.read_bytes() == planted + b"".join(
            record(n, b"pw%d" % n) for n in (1, 2, 3))
        return
    assert refused(run, b"PWord.dbf", why)
    assert run.lines[-2:] == [" 1 : pw1     ", ""], "refused before anything is written"
    assert list_file.read_bytes() == planted
    assert stat.S_IMODE(list_file.stat().st_mode) == mode
