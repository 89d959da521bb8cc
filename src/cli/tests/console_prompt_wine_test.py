#!/usr/bin/python3
"""A person at cmd's interactive prompt (Wine's cmd on a pseudo-terminal) types the program's
bare name, as people type it, then `echo rc=%errorlevel%`. The program's lines must come
before the next prompt and read as written (names beyond ASCII included), and the status must
be the program's. cmd does not wait for a window program, so this holds only through the
console launcher beside it.

Usage: console_prompt_wine_test.py WINE PROGRAM_FOLDER
"""
import fcntl
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

import pyte

COLUMNS, LINES = 200, 60
WAIT_SECONDS = 90  # a bound on every wait; Wine's first start of a program is slow
SHIPPED = ("tarlume-usb-creator.com", "tarlume-usb-creator.exe")
LAUNCHER_ALONE = ("tarlume-usb-creator.com",)

# A build without a release key refuses every release.
NO_KEY = "Korvale releases are not configured in this build. Contact Tarlume for an official release"

# A folder beside the files, named beyond ASCII, as a person's folders may be; the program's
# lines that name it must read as typed on the screen, and in UTF-8 in a file.
BEYOND_ASCII = "T\u00e4rlume \u65e5\u672c"
MISSING_REQUEST = "%CD%\\" + BEYOND_ASCII + "\\nope.json"

# The files in cmd's current folder, what is typed, a line that must come before the next
# prompt (on the screen, or into the file named when the command redirects its output
# there; "{folder}" stands for cmd's current folder), and the status.
CASES = [
    (SHIPPED, "tarlume-usb-creator -download-only dl", NO_KEY, None, 1),
    # Quotes and blanks reach the program as typed: one argument, "-dry-run=not sure".
    (SHIPPED, 'tarlume-usb-creator  "-dry-run=not sure"', 'invalid boolean value "not sure" for -dry-run', None, 2),
    (SHIPPED, "tarlume-usb-creator -help", "Usage of tarlume-usb-creator:", None, 0),
    (SHIPPED, "tarlume-usb-creator -download-only dl > out.txt 2>&1", NO_KEY, "out.txt", 1),
    # A launcher copied without its program says so.
    (LAUNCHER_ALONE, "tarlume-usb-creator -help", "tarlume-usb-creator.exe (Windows error 2)", None, 1),
    # An error that quotes a path, and a flag's complaint, name the folder beyond ASCII.
    (SHIPPED, 'tarlume-usb-creator -worker "%s"' % MISSING_REQUEST,
     "open {folder}\\%s\\nope.json: " % BEYOND_ASCII, None, 1),
    (SHIPPED, 'tarlume-usb-creator -worker "%s" 2> err.txt' % MISSING_REQUEST,
     "open {folder}\\%s\\nope.json: " % BEYOND_ASCII, "err.txt", 1),
    (SHIPPED, 'tarlume-usb-creator "-dry-run=%s"' % BEYOND_ASCII,
     'invalid boolean value "%s" for -dry-run' % BEYOND_ASCII, None, 2),
]


class Console:
    """Wine's cmd on a pseudo-terminal, its screen rendered as a terminal would."""

    def __init__(self, wine, folder):
        self.screen = pyte.Screen(COLUMNS, LINES)
        self.stream = pyte.ByteStream(self.screen)
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", LINES, COLUMNS, 0, 0))
        # Raw from the start, as Wine's console sets it: what is typed before it reads the
        # terminal waits for it, neither echoed nor held back as a line by the terminal.
        tty.setraw(slave)
        env = dict(os.environ, TERM="xterm")
        self.master = master
        self.process = subprocess.Popen([wine, "cmd"], stdin=slave, stdout=slave, stderr=slave, cwd=folder, env=env,
                                        start_new_session=True)
        os.close(slave)

    def lines(self):
        return [line.rstrip() for line in self.screen.display]

    def type(self, text):
        os.write(self.master, text.encode() + b"\r")

    def wait_for(self, what, done):
        """Reads the terminal until done(lines) holds; fails after WAIT_SECONDS."""
        deadline = time.monotonic() + WAIT_SECONDS
        while not done(self.lines()):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for " + what + "; screen:\n" + "\n".join(self.lines()))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.stream.feed(os.read(self.master, 65536))
                except OSError:  # the terminal's other end has closed
                    raise AssertionError("cmd ended waiting for " + what + "; screen:\n" + "\n".join(self.lines()))

    def close(self):
        if self.process.poll() is None:
            self.type("exit")
            try:
                self.process.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.close(self.master)


def prompts(prompt, lines):
    return [i for i, line in enumerate(lines) if line.startswith(prompt)]


def run_case(wine, folder, typed, expected, into, status):
    # cmd's prompt is its current folder, which Wine shows on drive Z.
    windows_folder = "Z:" + folder.replace("/", "\\")
    prompt = windows_folder + ">"
    expected = expected.replace("{folder}", windows_folder)
    console = Console(wine, folder)
    try:
        console.wait_for("the first prompt", lambda lines: len(prompts(prompt, lines)) == 1)
        console.type(typed)
        # The next prompt, whenever cmd gives it back, then the status line and a prompt after it.
        console.wait_for("the prompt after the command", lambda lines: len(prompts(prompt, lines)) == 2)
        console.type("echo rc=%errorlevel%")
        console.wait_for("the status", lambda lines: len(prompts(prompt, lines)) == 3)
        lines = console.lines()
    finally:
        console.close()
    screen = "\n".join(lines)
    first, second, third = prompts(prompt, lines)
    if lines[first] != prompt + typed:
        raise AssertionError("the command line reads %r:\n%s" % (lines[first], screen))
    if into:
        # Complete: cmd gave the prompt back only once the launcher, and so the program, ended.
        with open(os.path.join(folder, into), "rb") as written:
            text = written.read().decode("utf-8", errors="backslashreplace")
        if any(lines[first + 1:second]) or expected not in text:
            raise AssertionError("want %r in %s (got %r), nothing on the screen:\n%s" % (expected, into, text, screen))
    else:
        said = [i for i, line in enumerate(lines) if expected in line]
        if not said or not first < said[0] < second:
            raise AssertionError("want %r between the command and the next prompt:\n%s" % (expected, screen))
    if ("rc=%d" % status) not in lines[second + 1:third]:
        raise AssertionError("want rc=%d after the echo:\n%s" % (status, screen))
    return screen


def main():
    wine, built = sys.argv[1], sys.argv[2]
    failures = []
    for files, typed, expected, into, status in CASES:
        # The case's files alone in a folder, which is cmd's current folder.
        folder = tempfile.mkdtemp(prefix="tarlume-console-")
        try:
            for name in files:
                shutil.copy(os.path.join(built, name), folder)
            os.mkdir(os.path.join(folder, BEYOND_ASCII))
            print(run_case(wine, folder, typed, expected, into, status))
        except AssertionError as failure:
            failures.append("%s: %s" % (typed, failure))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAILED " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
