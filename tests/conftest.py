# SPDX-License-Identifier: MIT
"""Shared fixtures for the end-to-end tests: the built programs, a fresh directory to run
keltra in, and generators that write chosen bytes. Every test runs under a bound on what it
and what it starts may write (a file-size limit, inherited by keltra and its generators) and
leaves no large file behind."""

import contextlib
import os
import resource
import signal
import stat
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
KELTRA = Path(os.environ.get("KELTRA_BIN", ROOT / "build" / "keltra"))
RP = Path(os.environ.get("RP_BIN", ROOT / "build" / "RP.COM"))

# What one file of a test may grow to unless the test says otherwise with
# @pytest.mark.file_size_limit(bytes) (None: no limit, for a sparse file that takes no room).
FILE_SIZE_LIMIT = 128 << 20
# A file of a test taking more room than this is removed when the test ends.
LARGE_FILE = 1 << 20

# The signals the tests send keltra must reach it as signals it takes: a suite started where
# they are ignored (a script's background job ignores SIGINT and SIGQUIT, nohup ignores
# SIGHUP) would hand them on ignored, and keltra leaves a signal it found ignored as it was.
for _taken in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP):
    if signal.getsignal(_taken) == signal.SIG_IGN:
        signal.signal(_taken, signal.SIG_DFL)

# The heavy tests that rarely break run only when KELTRA_TEST_ALL is set (make test-all).
TEST_ALL = os.environ.get("KELTRA_TEST_ALL", "") not in ("", "0")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "file_size_limit(size): what one file of the test may grow to, in bytes "
        "(None: unlimited)")
    config.addinivalue_line(
        "markers", "test_all: heavy and rarely breaking; runs only in make test-all "
        "(KELTRA_TEST_ALL=1)")


def pytest_collection_modifyitems(config, items):
    if TEST_ALL:
        return
    skip = pytest.mark.skip(reason="heavy: runs in make test-all (KELTRA_TEST_ALL=1)")
    for item in items:
        if item.get_closest_marker("test_all") is not None:
            item.add_marker(skip)


def remove_large_files(directory: Path):
    """Removes every file under `directory` that takes more than LARGE_FILE of room (a sparse
    file counts by the blocks it holds), symbolic links not followed."""
    for parent, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(parent, name)
            try:
                info = os.lstat(path)
                if stat.S_ISREG(info.st_mode) and info.st_blocks * 512 > LARGE_FILE:
                    os.unlink(path)
            except OSError:
                continue


@pytest.fixture(autouse=True)
def bounded_writes(request):
    """The test, and every program it starts, may make no file larger than its limit (a
    generator writing without end meets SIGXFSZ); its large files go when it ends."""
    marker = request.node.get_closest_marker("file_size_limit")
    limit = marker.args[0] if marker is not None else FILE_SIZE_LIMIT
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    wanted = resource.RLIM_INFINITY if limit is None else limit
    if hard != resource.RLIM_INFINITY and (wanted == resource.RLIM_INFINITY or wanted > hard):
        wanted = hard
    resource.setrlimit(resource.RLIMIT_FSIZE, (wanted, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        tmp_path = request.node.funcargs.get("tmp_path") if hasattr(request.node, "funcargs") \
            else None
        if tmp_path is not None:
            remove_large_files(tmp_path)


def write_generator(directory: Path, script: str) -> Path:
    """Puts an RP.COM shell script into `directory` and returns the directory."""
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / "RP.COM"
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(path.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return directory


def printf_generator(directory: Path, data: bytes) -> Path:
    """An RP.COM that writes exactly `data`."""
    escaped = "".join(f"\\{byte:03o}" for byte in data)
    return write_generator(directory, f"printf '{escaped}'\n")


def counting_generator(directory: Path, then: str = "") -> Path:
    """An RP.COM in directory/gen that writes pw1, pw2, ... on successive runs, and then
    runs the shell text `then`, with $n set to the run's number."""
    directory.mkdir(parents=True, exist_ok=True)
    counter = directory / "counter"
    counter.write_text("0")
    return write_generator(
        directory / "gen",
        f'n=$(($(cat {counter}) + 1)); echo $n > {counter}; printf "pw%d\\r\\n" $n\n{then}\n')


def start_telling_the_pid(directory: Path):
    """A command line that starts keltra, puts its process id in a file and, once keltra has
    ended, writes "status=" and its return code (minus the number of the signal that ended
    it) on standard error. Returns the command line and the file. No core file is written."""
    directory.mkdir(parents=True, exist_ok=True)
    pid_file = directory / "keltra.pid"
    starter = directory / "start_keltra.py"
    starter.write_text(
        "import os, resource, subprocess, sys\n"
        "resource.setrlimit(resource.RLIMIT_CORE, (0, 0))\n"
        "keltra = subprocess.Popen(['keltra'])\n"
        "with open(sys.argv[1] + '.new', 'w') as pid:\n"
        "    pid.write(str(keltra.pid))\n"
        "os.rename(sys.argv[1] + '.new', sys.argv[1])\n"
        "print('status=%d' % keltra.wait(), file=sys.stderr)\n")
    return f"/usr/bin/python3 {starter} {pid_file}", pid_file


@contextlib.contextmanager
def mounted_tmpfs(mount_point: Path, options: str, what="a small file system"):
    """A tmpfs mounted with `options` on `mount_point` while the block runs; the test is
    skipped where it cannot be mounted (not root, or no tmpfs here)."""
    if os.geteuid() != 0:
        pytest.skip("needs root to mount " + what)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(mount_point)],
                             capture_output=True)
    if mounted.returncode != 0:
        pytest.skip("cannot mount a tmpfs here: " + mounted.stderr.decode(errors="replace"))
    try:
        yield mount_point
    finally:
        subprocess.run(["umount", "--lazy", str(mount_point)], check=False)


@pytest.fixture
def small_file_system(tmp_path):
    """A file system of 16 KiB (a tmpfs) mounted for one test, or a skip."""
    mount_point = tmp_path / "small"
    mount_point.mkdir()
    with mounted_tmpfs(mount_point, "size=16k,mode=0755"):
        yield mount_point


@pytest.fixture
def workdir(tmp_path):
    """A fresh current directory for one run."""
    directory = tmp_path / "work"
    directory.mkdir()
    return directory


class Run:
    def __init__(self, completed, directory: Path):
        self.status = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.directory = directory

    @property
    def list_file(self) -> bytes:
        return (self.directory / "PWord.dbf").read_bytes()

    @property
    def lines(self):
        return self.stdout.decode("latin-1").split("\r\n")


def run_keltra(directory: Path, reply: bytes, generator_dir: Path = None, env=None,
               timeout=120, preexec_fn=None, keltra: Path = KELTRA) -> Run:
    """Runs keltra in `directory` with `reply` piped in; a generator directory comes first
    on PATH."""
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    if generator_dir is not None:
        environment["PATH"] = f"{generator_dir}:{environment.get('PATH', '/usr/bin:/bin')}"
    if env:
        environment.update(env)
    completed = subprocess.run([str(keltra)], input=reply, capture_output=True, cwd=directory,
                               env=environment, timeout=timeout, preexec_fn=preexec_fn)
    return Run(completed, directory)

