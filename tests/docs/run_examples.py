#!/usr/bin/env python3
"""tests/docs/run_examples.py --zpkhost PATH --source DIR --work DIR [--sdk-work DIR] [PAGE...]

Runs every zpkhost command of the README and the docs as a reader pastes it, and compares what it
prints with what the page shows. A command is a line of a fenced code block that starts with
`zpkhost`, `$ zpkhost` or a path ending in `/zpkhost` (quoted or not), with its continuation lines
(a `\\` at the end of a line).

What a page shows:
  - A command written after a `$ ` prompt is followed by what it prints, down to the next `$ ` line
    or the end of the block: stdout, then stderr. `...` in a line matches any text within that
    line; a line of `...` alone matches any number of lines, none included. A prompted command
    with nothing below it prints nothing that is compared.
  - `$ echo $?` right after a command's output gives its exit status. Without it, a command whose
    output the page shows may exit with 0, 1 or 2 (its output tells which it meant), and any other
    command must exit with 0. A command killed by a signal always fails.
  - A command without a prompt (a block of commands with comments) is run and must exit with 0.
  - A command only Windows can run ends its last line with the comment `# Windows only`; it is
    named as skipped. So is every command of a block whose info string is bat, cmd, powershell or
    ps1.
  - `cd DIR` in a block (alone or after `&&`) moves the block's later commands into DIR.

Where they run: a fresh folder holding a copy of examples/ and the folders of docs/ (empty), with
the default build's bin/ first on the PATH and HOME a folder of its own. Paths into a build (`build/demo/bin/zpkhost`,
`build/demo/modules/ZENOBAR.so`, `--chart build/demo/chart.svg`) are kept as written: every preset
a command names gets a folder build/PRESET/ there whose bin/ and modules/ are the default build's,
so that the files a command writes land in the fresh folder. docs/sdk.md's commands run after the
steps of its block that install the SDK and build the template: the SDK test does them
(--sdk-work), and $HOME/zpk-sdk and ~/myplugin are its install and a copy of the template with its
build.

Exit status 0 when every command did what its page says; 1 naming each that did not.
"""

import argparse
import difflib
import os
import pathlib
import re
import shutil
import subprocess
import sys

COMMAND = re.compile(r'^(?P<prompt>\$ )?(?P<quote>"?)(?P<folder>[^\s"]*/)?zpkhost(\.exe)?(?P=quote)(\s|$)')
WINDOWS_ONLY = re.compile(r"#\s*Windows only\s*$", re.IGNORECASE)
WINDOWS_SHELLS = {"bat", "cmd", "powershell", "ps1", "pwsh"}
CHANGE_FOLDER = re.compile(r"(?:^|&&\s*)cd\s+(\S+)\s*(?:&&|$)")
PRESET_FOLDER = re.compile(r"(?:^|[\s'\"=])build/([A-Za-z0-9_.-]+)/")
TIME_LIMIT = 120  # seconds per command: a hang fails the test instead of stopping it


class Example:
    def __init__(self, page, line, text, prompted, windows_only, folder):
        self.page, self.line, self.text = page, line, text
        self.prompted, self.windows_only, self.folder = prompted, windows_only, folder
        self.shown = []  # the lines the page shows below the command
        self.status = None  # the exit status the page gives

    def where(self):
        return f"{self.page}:{self.line}"


def fenced_blocks(lines):
    """(info string, first line number, lines) of every fenced code block."""
    block = None
    for number, line in enumerate(lines, 1):
        fence = re.match(r"^\s*(```+|~~~+)\s*(.*)$", line)
        if block is None and fence:
            block = (fence.group(1), fence.group(2).strip().lower(), number + 1, [])
        elif block is not None and fence and fence.group(1).startswith(block[0]) and not fence.group(2):
            yield block[1], block[2], block[3]
            block = None
        elif block is not None:
            block[3].append(line)


def examples_of(page, text):
    """The commands of one page, each with what the page shows it prints."""
    found = []
    for info, first, lines in fenced_blocks(text.splitlines()):
        windows_block = info.split()[0] in WINDOWS_SHELLS if info else False
        folder = None
        index = 0
        while index < len(lines):
            line = lines[index]
            start = first + index
            match = COMMAND.match(line)
            if not match:
                moved = CHANGE_FOLDER.search(line.removeprefix("$ "))
                if moved:
                    folder = moved.group(1)
                index += 1
                continue
            words = [line.removeprefix("$ ")]
            while words[-1].endswith("\\") and index + 1 < len(lines):
                index += 1
                words.append(lines[index])
            index += 1
            command = "\n".join(words)
            example = Example(page, start, command, bool(match.group("prompt")),
                              windows_block or bool(WINDOWS_ONLY.search(words[-1])), folder)
            if example.prompted:
                while index < len(lines) and not lines[index].startswith("$ "):
                    example.shown.append(lines[index])
                    index += 1
                if index + 1 < len(lines) and lines[index].strip() == "$ echo $?":
                    example.status = int(lines[index + 1])
                    index += 2
            found.append(example)
    return found


def pattern_of(shown):
    """A regular expression matching the text the lines show, `...` matching anything."""
    parts = []
    for line in shown:
        if line.strip() == "...":
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            parts.append("[^\n]*?".join(re.escape(piece) for piece in line.rstrip().split("...")) + r"[ \t]*\n")
    return re.compile("".join(parts))


def printed_lines(text):
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    return lines


def prepare(work, source, build_bin, build_modules, sdk_work, presets):
    """The folder the commands run in."""
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    shutil.copytree(source / "examples", work / "examples")
    # The folders of docs/, empty: a chart a page draws into one of them lands here.
    for folder in [source / "docs", *(source / "docs").rglob("*")]:
        if folder.is_dir():
            (work / folder.relative_to(source)).mkdir(parents=True, exist_ok=True)
    for preset in sorted(presets):
        folder = work / "build" / preset
        folder.mkdir(parents=True)
        (folder / "bin").symlink_to(build_bin, target_is_directory=True)
        (folder / "modules").symlink_to(build_modules, target_is_directory=True)
    home = work / "home"
    home.mkdir()
    if sdk_work:
        (home / "zpk-sdk").symlink_to(sdk_work / "prefix", target_is_directory=True)
        shutil.copytree(source / "examples" / "plugin-template", home / "myplugin")
        (home / "myplugin" / "build").symlink_to(sdk_work / "build", target_is_directory=True)
    return home


def run(example, work, home, build_bin):
    environment = dict(os.environ)
    environment["PATH"] = f"{build_bin}{os.pathsep}{environment.get('PATH', '')}"
    environment["HOME"] = str(home)
    environment.pop("ZPK_MODULE_PATH", None)
    environment["LC_ALL"] = "C.UTF-8"
    folder = work
    if example.folder:
        named = re.sub(r"^(~|\$HOME|\$\{HOME\})(?=/|$)", str(home), example.folder.strip('"'))
        folder = work / named  # an absolute path stays as it is
    if not folder.is_dir():
        return None, f"no folder {folder} to run in (the block's cd)"
    try:
        done = subprocess.run(["sh", "-c", example.text], cwd=folder, env=environment,
                              capture_output=True, timeout=TIME_LIMIT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, f"did not end within {TIME_LIMIT} s"
    stdout = done.stdout.decode("utf-8", "replace")
    stderr = done.stderr.decode("utf-8", "replace")
    printed = printed_lines(stdout) + printed_lines(stderr)
    return done.returncode, printed


def judge(example, status, printed):
    """What is wrong with the run, or None."""
    if status is None:
        return printed
    problems = []
    shown = list(example.shown)
    while shown and not shown[-1].strip():
        shown.pop()
    if example.status is not None:
        if status != example.status:
            problems.append(f"exit status {status}, the page says {example.status}")
    elif status not in ((0, 1, 2) if shown else (0,)):
        problems.append(f"exit status {status}" + (" (killed by a signal)" if status < 0 else ""))
    if shown and not pattern_of(shown).fullmatch("".join(line + "\n" for line in printed)):
        # A printed line that its page line matches, `...` and all, is shown as the page writes it,
        # so that the difference names only the lines that differ.
        seen = [shown[at] if at < len(shown) and pattern_of([shown[at]]).fullmatch(line + "\n") else line
                for at, line in enumerate(printed)]
        diff = difflib.unified_diff(shown, seen, "the page shows", "zpkhost printed", lineterm="", n=2)
        problems.append("the output differs:\n" + "\n".join(diff))
    elif problems:
        problems.append("zpkhost printed:\n" + "\n".join(printed[-20:]))
    return "\n".join(problems) if problems else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zpkhost", required=True, type=pathlib.Path)
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--sdk-work", type=pathlib.Path)
    parser.add_argument("pages", nargs="*", help="only these pages (paths from the source folder)")
    arguments = parser.parse_args()

    source = arguments.source.resolve()
    build_bin = arguments.zpkhost.resolve().parent
    build_modules = (build_bin / ".." / "modules").resolve()
    pages = arguments.pages or ["README.md"] + sorted(
        str(page.relative_to(source)) for page in (source / "docs").rglob("*.md"))

    examples = []
    for page in pages:
        examples += examples_of(page, (source / page).read_text(encoding="utf-8"))
    presets = {preset for example in examples
               for preset in PRESET_FOLDER.findall(f"{example.text} {example.folder or ''}")}
    home = prepare(arguments.work.resolve(), source, build_bin, build_modules,
                   arguments.sdk_work.resolve() if arguments.sdk_work else None, presets)

    failed = 0
    for example in examples:
        first_line = example.text.splitlines()[0]
        if example.windows_only:
            print(f"skipped (Windows only) {example.where()}: {first_line}")
            continue
        status, printed = run(example, arguments.work.resolve(), home, build_bin)
        problem = judge(example, status, printed)
        if problem:
            failed += 1
            print(f"FAILED {example.where()}: {example.text}\n  " + problem.replace("\n", "\n  "))
        else:
            print(f"ok {example.where()}: {first_line}")
    print(f"{len(examples)} commands, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
