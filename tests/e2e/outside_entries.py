"""What another program may leave under a name the program reads or
writes, for the end-to-end tests of the program's outside input, and the
figures those tests print for the report of each run."""
import os
import shutil
import stat
import sys
import tempfile
import time
import unittest

from harness import RunningApp, close_window, office_local_folders, peak_memory_mb, wait_for, window_id

# Each kind another program may leave.
KINDS = ("fifo", "link to /dev/zero", "dangling link", "folder", "1 GB sparse file",
         "20,000-deep JSON", "invalid UTF-8")
# A program that read a 1 GB file whole would pass this by far.
PEAK_MEMORY_MB = 768
DEEP_JSON = b'{"summary":' + b"[" * 20000 + b"]" * 20000 + b"}"


def leave(kind, path, outside):
    """Puts the kind at path; a dangling link points into `outside`, where
    nothing may ever be made. Returns where that link points."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    through = os.path.join(outside, "made-through-" + os.path.basename(path))
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "link to /dev/zero":
        os.symlink("/dev/zero", path)
    elif kind == "dangling link":
        os.symlink(through, path)
    elif kind == "folder":
        os.makedirs(path)
    elif kind == "1 GB sparse file":
        with open(path, "wb") as handle:
            handle.truncate(1 << 30)
    elif kind == "20,000-deep JSON":
        with open(path, "wb") as handle:
            handle.write(DEEP_JSON)
    elif kind == "invalid UTF-8":
        with open(path, "wb") as handle:
            handle.write(b'{"summary":"\xff\xfe"}')
    else:
        raise ValueError(kind)
    return through


def kind_of(path):
    """What is under the name now, as leave() names it (links unfollowed)."""
    if os.path.islink(path):
        return "link"
    if not os.path.lexists(path):
        return "nothing"
    if os.path.isdir(path):
        return "folder"
    mode = os.lstat(path).st_mode
    return "fifo" if stat.S_ISFIFO(mode) else "file"


TIMED_CALL = """
var start = performance.now();
return window.__PLENOVAR__.invoke(%s, %s).then(
  function () { return {ms: performance.now() - start, answer: 'value'}; },
  function (error) { return {ms: performance.now() - start, answer: String(error)}; });
"""


def timed_call(ai, command, args="{}"):
    """(seconds, answer) of one call from the cloud page, timed there; the
    answer is 'value' for any value, else the error's text."""
    result = ai.run("cloud", TIMED_CALL % (repr(command), args), timeout=60)
    return result["ms"] / 1000, result["answer"]


def figure(case, seconds, pid):
    """One line of the run's figures: the time to answer and the program's
    peak memory so far. Printed, never asserted."""
    peak = peak_memory_mb(pid)
    print("figure: %s: answered in %.3f s, peak memory %s MB" % (
        case, seconds, "?" if peak is None else "%.0f" % peak), file=sys.stderr, flush=True)


class Stopwatch:
    def __enter__(self):
        self.start = time.monotonic()
        return self

    def __exit__(self, *args):
        self.seconds = time.monotonic() - self.start


class ProgramStarts(unittest.TestCase):
    """Starts of the real program, each with one kind left under one name."""

    def setUp(self):
        self.outside = tempfile.mkdtemp(prefix="plenovar-outside-")
        self.addCleanup(shutil.rmtree, self.outside, True)

    def run_case(self, kind, place, title, **env):
        """Starts the program with `kind` left where place(install, data)
        says; the window of that title must open, and closing it must end
        the program. Returns the running program while its window is open."""
        install, data = office_local_folders(self)
        path = place(install, data)
        if os.path.lexists(path):
            os.remove(path)
        through = leave(kind, path, self.outside)
        with Stopwatch() as started:
            app = RunningApp(install, data, **env)
            self.addCleanup(app.stop)
            try:
                window = wait_for(lambda: window_id(title, app.pid), 90, "the window of %s" % kind)
            except BaseException:
                app.stop()
                raise
        return app, window, started.seconds, through

    def end(self, app, window, through, kind):
        """Checks the case and ends its program, which a failed check stops
        too: the next case starts alone."""
        try:
            self.assertIsNone(app.poll(), kind)
            self.assertLess(peak_memory_mb(app.pid), PEAK_MEMORY_MB, kind)
            self.assertFalse(os.path.lexists(through), kind)
            close_window(window)
            self.assertEqual(app.wait(timeout=30), 0, kind)
        finally:
            app.stop()
