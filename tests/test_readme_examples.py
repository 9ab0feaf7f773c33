# SPDX-License-Identifier: MIT
"""The README's examples, each a console block marked `<!-- example -->`, run in order on the
built keltra with a fresh home folder: every `$ ` line is a command for /bin/sh, run in the
folder the command before it left (the first in a folder holding a list of the user's), and
what it writes (standard output and standard error together) must be the lines shown under it. The
README cannot show a carriage return, so a CR LF line end counts as the LF it shows."""

import re
import subprocess

from conftest import KELTRA, ROOT
from helpers import record
from machine import skip_without

MARKER = "<!-- example -->"


def examples(text: str):
    """The marked blocks of `text`: for each, its (command, expected output) pairs."""
    blocks = re.findall(r"^" + re.escape(MARKER) + r"\n```console\n(.*?)^```$", text,
                        re.S | re.M)
    found = []
    for block in blocks:
        steps = []
        for line in block.splitlines():
            if line.startswith("$ "):
                steps.append((line[2:], []))
            else:
                assert steps, f"an example's output comes before its command: {line}"
                steps[-1][1].append(line)
        found.append([(command, "".join(line + "\n" for line in output))
                      for command, output in steps])
    return found


README = (ROOT / "README.md").read_text()
EXAMPLES = examples(README)


def test_every_marker_stands_before_a_console_block():
    assert README.count(MARKER) == len(EXAMPLES) > 0


def test_the_examples_show_what_keltra_does(tmp_path):
    skip_without("shared-clone")  # an example shows an interpreter that cannot start
    # Run as a reader would, one command after another in one shell's folder, started in the
    # folder the README tells the reader to keep the list in, which holds a list already:
    # each block starts in a scratch folder of its own, so that list stays whole.
    home = tmp_path / "home"
    passwords = home / "passwords"
    passwords.mkdir(parents=True)
    users_list = record(1, b"Mine1234") + record(2, b"Mine5678")
    (passwords / "PWord.dbf").write_bytes(users_list)
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    environment = {
        "HOME": str(home),
        "PATH": f"{KELTRA.parent}:/usr/bin:/bin",
        "LC_ALL": "C.UTF-8",
        "TMPDIR": str(scratch),
    }
    folder = tmp_path / "folder"
    folder.write_text(str(passwords))
    for example in EXAMPLES:
        for command, shown in example:
            # The command runs in the folder the one before it left; the folder it leaves is
            # kept for the next.
            script = f'cd "$(cat "$1")" || exit 99\n{command}\nstatus=$?; pwd > "$1"; exit $status'
            run = subprocess.run(["/bin/sh", "-c", script, "sh", str(folder)],
                                 env=environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
            output = run.stdout.decode("latin-1").replace("\r\n", "\n")
            assert output == shown, f"$ {command}"
    assert (passwords / "PWord.dbf").read_bytes() == users_list
    assert not (passwords / "PWTemp.txt").exists()


def test_the_examples_are_read_as_shown():
    # The reader of this test's own parsing: a command, its output, the next command.
    text = f"{MARKER}\n```console\n$ echo a\na\n$ true\n```\n"
    assert examples(text) == [[("echo a", "a\n"), ("true", "")]]
