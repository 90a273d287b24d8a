#!/usr/bin/env python3
"""zpkhost.exe writing to a Windows console, under Wine with a pseudo-terminal as the console.

usage: console_test.py WINE_RUN ZPKHOST_EXE MODULE_DLL WORK_DIR

A console left on its default code page must still show the letters beyond ASCII that zpkhost
prints: a module's description in UTF-8 (Probe's holds U+00D7 and U+2013, which the OEM code page
lacks or places elsewhere) and a module path with such letters, on stdout and on stderr. The same
run into a pipe must give the UTF-8 bytes themselves.
"""
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import termios
import time

DESCRIPTION = "Series \u00d7 Scale + Offset \u2013 Minus"
NAME = "Pr\u00f8be \u2013 \u00e9t\u00e9 \u0416"  # a module file name no code page of the West holds


def on_terminal(command, timeout=120):
    """The bytes `command` writes to a pseudo-terminal that is its stdin, stdout and stderr."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            # A terminal wide enough for the longest line: the console wraps lines at its width.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
            os.execv(command[0], command)
        finally:
            os._exit(127)
    output = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                pid = 0
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal closed: every process holding it has ended
            break
        if not chunk:
            break
        output += chunk
    if pid:
        _, status = os.waitpid(pid, 0)
    os.close(fd)
    return output


def shown_text(raw):
    """The terminal's bytes as the text it shows: escape sequences and carriage returns dropped."""
    text = raw.decode("utf-8", errors="replace")
    text = re.sub(r"\x1b\][^\x07\x1b]*(\x07|\x1b\\)", "", text)
    # The console moves the cursor over blanks it has drawn already: those are spaces on the screen.
    text = re.sub(r"\x1b\[([0-9]*)C", lambda m: " " * int(m.group(1) or "1"), text)
    text = re.sub(r"\x1b\[[0-9;?]*[ -/]*[@-~]", "", text)
    text = re.sub(r"\x1b[@-_]", "", text)
    return text.replace("\r", "")


def expect(condition, what, shown):
    if not condition:
        print("FAILED: " + what + "\n--- what reached it ---\n" + shown, file=sys.stderr)
        sys.exit(1)


def main():
    wine_run, zpkhost, module, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    renamed = os.path.join(work, NAME + ".dll")
    shutil.copyfile(module, renamed)

    # stdout on the console: the description, and the file loaded by its name.
    shown = shown_text(on_terminal([wine_run, zpkhost, "info", renamed]))
    expect(DESCRIPTION in shown, "the description on the console", shown)
    expect(NAME + ".dll" in shown, "the module's file name on the console", shown)

    # stderr on the console too: wine-run.sh --console leaves it to the program.
    missing = os.path.join(work, "absent " + NAME + ".dll")
    shown = shown_text(on_terminal([wine_run, "--console", zpkhost, "info", missing]))
    expect("zpkhost: cannot load module" in shown and NAME in shown, "the error naming the file on the console",
           shown)

    # A pipe gets UTF-8 bytes, as a file does.
    piped = subprocess.run([wine_run, zpkhost, "info", renamed], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           timeout=120)
    expect(piped.returncode == 0, "the run into a pipe", repr(piped.stdout))
    expect(DESCRIPTION.encode("utf-8") in piped.stdout, "UTF-8 into a pipe", repr(piped.stdout))
    print("console and pipe: all checks passed")


if __name__ == "__main__":
    main()
