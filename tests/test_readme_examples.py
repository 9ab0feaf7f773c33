"""The README's examples, each a console block marked `<!-- example -->`, run in order on the
built keltra in one fresh home folder: every `$ ` line is a command for /bin/sh, and what it
writes (standard output and standard error together) must be the lines shown under it. The
README cannot show a carriage return, so a CR LF line end counts as the LF it shows."""

import re
import subprocess

from conftest import KELTRA, ROOT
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
    home = tmp_path / "home"
    home.mkdir()
    environment = {
        "HOME": str(home),
        "PATH": f"{KELTRA.parent}:/usr/bin:/bin",
        "LC_ALL": "C.UTF-8",
    }
    for example in EXAMPLES:
        for command, shown in example:
            run = subprocess.run(["/bin/sh", "-c", command], cwd=home, env=environment,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=300)
            output = run.stdout.decode("latin-1").replace("\r\n", "\n")
            assert output == shown, f"$ {command}"


def test_the_examples_are_read_as_shown():
    # The reader of this test's own parsing: a command, its output, the next command.
    text = f"{MARKER}\n```console\n$ echo a\na\n$ true\n```\n"
    assert examples(text) == [[("echo a", "a\n"), ("true", "")]]
