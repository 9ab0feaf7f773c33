#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs the end-to-end tests on a build: `python3 tests/run.py [pytest arguments]`, from the
clone's root (the programs of build/) or from a build folder (its own programs), or with
KELTRA_BIN and RP_BIN naming them. The tests run in parallel, one worker a processor, when
pytest-xdist is there; every skipped test is listed at the end with its reason. Exits 77
(skipped, for CTest) when a package the tests need is missing."""

import importlib.util
import os
import sys
from pathlib import Path

SKIPPED = 77
TESTS = Path(__file__).resolve().parent
NEEDED = {"pytest": "python3-pytest", "pexpect": "python3-pexpect", "pyte": "python3-pyte"}


def main(arguments):
    missing = [package for module, package in NEEDED.items()
               if importlib.util.find_spec(module) is None]
    if missing:
        print(f"SKIPPED: the end-to-end tests need {' '.join(missing)} for {sys.executable} "
              "(make test installs Debian's, for /usr/bin/python3)")
        return SKIPPED
    here = Path.cwd()
    if "KELTRA_BIN" not in os.environ and (here / "keltra").is_file():
        os.environ["KELTRA_BIN"] = str(here / "keltra")
        os.environ.setdefault("RP_BIN", str(here / "RP.COM"))
    keltra = Path(os.environ.get("KELTRA_BIN", TESTS.parent / "build" / "keltra"))
    if not keltra.is_file():
        print(f"{keltra} is not built: build it first (make build), or run this from a build "
              "folder, or name the programs with KELTRA_BIN and RP_BIN", file=sys.stderr)
        return 2
    import pytest
    options = ["-q", "-rs", "-p", "no:cacheprovider"]
    # The JUnit report tools/run-tests counts the tests by.
    if os.environ.get("KELTRA_PYTEST_REPORT"):
        options += [f"--junitxml={os.environ['KELTRA_PYTEST_REPORT']}"]
    if importlib.util.find_spec("xdist") is not None:
        if not any(argument == "-n" or argument.startswith("-n") for argument in arguments):
            options += ["-n", os.environ.get("KELTRA_TEST_WORKERS", "auto")]
    else:
        print("pytest-xdist (python3-pytest-xdist) is not installed: the tests run one after "
              "another")
    # A test file may be named as it is in tests/ (test_break.py, test_break.py::test_...).
    named = False
    for index, argument in enumerate(arguments):
        file = argument.split("::")[0]
        if file.endswith(".py") or "::" in argument:
            named = True
            if not Path(file).exists() and (TESTS / file).exists():
                arguments[index] = str(TESTS / argument)
    if not named:
        arguments = [*arguments, str(TESTS)]
    return pytest.main(options + arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
