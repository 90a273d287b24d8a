#!/usr/bin/env python3
"""tests/packages/reader_test.py: scripts/packages.sh on small lists written here.

Each case is a list file, the words given to the script, and what it must print (or the status and
the error it must fail with). The kernel is told to count as one without 32-bit programs
(ZPK_NO_32BIT_PROGRAMS=1), so that the conditions give the same answer on every machine.
"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
READER = os.path.join(ROOT, "scripts", "packages.sh")

LISTS = """\
# a comment, then a blank line

base: cmake make   # a comment after the packages
base: gcc
app: @base libfoo-dev cmake
app [32-bit]: wine32:i386
app [no 32-bit]: qemu-user
both: @app @base extra
"""

# (what it shows, list file, arguments, status, all of stdout or what stderr must hold)
CASES = [
    ("lines of one purpose add up, comments and blanks aside", LISTS, ["base"], 0, "cmake gcc make"),
    ("a list takes another's, each package once, sorted; [no 32-bit] holds and [32-bit] does not",
     LISTS, ["app"], 0, "cmake gcc libfoo-dev make qemu-user"),
    ("several purposes, and lists taken twice", LISTS, ["both", "base"], 0,
     "cmake extra gcc libfoo-dev make qemu-user"),
    ("--all is every purpose", LISTS, ["--all"], 0, "cmake extra gcc libfoo-dev make qemu-user"),
    ("--purposes in the order of the file", LISTS, ["--purposes"], 0, "base\napp\nboth"),
    ("an architecture's suffix is kept", "w [no 32-bit]: wine32:i386 libwine:i386\n", ["w"], 0,
     "libwine:i386 wine32:i386"),
    ("--missing names what dpkg has not installed", "x: dpkg zpk-no-such-package\n", ["--missing", "x"], 0,
     "zpk-no-such-package"),
    ("an unknown purpose", LISTS, ["nosuch"], 2, "no list for 'nosuch'"),
    ("an unknown purpose among known ones prints nothing", LISTS, ["base", "nosuch"], 2, ""),
    ("an unknown condition", "a [64-bit]: x\n", ["a"], 2, ":1: unknown condition [64-bit]"),
    ("packages without a purpose", "cmake make\n", ["--all"], 2, ":1: no \"PURPOSE:\""),
    ("two words before the colon", "\na b: x\n", ["--all"], 2, ":2: one purpose name"),
    ("a purpose without packages", "a:\n", ["a"], 2, ":1: no packages after"),
    ("a list that takes itself", "a: @b\nb: @a\n", ["a"], 2, "takes itself"),
    ("an unknown option", LISTS, ["--bogus"], 2, "unknown option --bogus"),
]


def run_case(lists, arguments):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as file:
        file.write(lists)
    try:
        environment = dict(os.environ, ZPK_PACKAGE_LISTS=file.name, ZPK_NO_32BIT_PROGRAMS="1")
        return subprocess.run([READER, *arguments], env=environment, text=True, capture_output=True)
    finally:
        os.unlink(file.name)


def main():
    passed = failed = 0
    for what, lists, arguments, status, expected in CASES:
        result = run_case(lists, arguments)
        if status == 0:
            good = result.returncode == 0 and result.stdout.strip() == expected
        else:
            good = result.returncode == status and expected in result.stderr and not result.stdout.strip()
        if good:
            passed += 1
        else:
            failed += 1
            print(f"reader: FAILED: {what}: packages.sh {' '.join(arguments)} gave status "
                  f"{result.returncode}, stdout {result.stdout!r}, stderr {result.stderr!r}; "
                  f"expected status {status} and {expected!r}")
    print(f"reader: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
