"""A first start with no runtime: the runtime window prepares it from an
HTTPS server on localhost:18443 and then gives way to the cloud window (in
office-local mode, with the stand-in kit); a failed preparation keeps the
window open until the user closes it."""
import hashlib
import io
import os
import shutil
import subprocess
import time
import unittest
import zipfile

from fixture_install import FIXTURES, DataFolder, read_json_lines
from install_folder import InstallFolder
from test_prepare_runtime import ARCHIVE_PATH, RUNTIME_ID, ArchiveServer

RUNTIME_TITLE = "Plenovar — 準備"
CLOUD_TITLE = "Plenovar — 本番 月間予定"
TOKEN = "e2e-" + "fedcba9876543210" * 2


def make_archive():
    """The stand-in interpreter, runnable once unpacked, and some bulk."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        interpreter = zipfile.ZipInfo("python/python.exe")
        interpreter.create_system = 3
        interpreter.external_attr = 0o100755 << 16
        with open(os.path.join(FIXTURES, "runtime", "python.exe"), "rb") as source:
            archive.writestr(interpreter, source.read())
        archive.writestr("browsers/", "")
        archive.writestr("lib/data.bin", os.urandom(2 * 1024 * 1024), zipfile.ZIP_STORED)
    return buffer.getvalue()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def window_id(title):
    found = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"],
                           capture_output=True, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


def close_window(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"],
                   check=False, timeout=10)


class RuntimeWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = make_archive()
        cls.server = ArchiveServer(cls.archive)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.server.archive = self.archive
        self.server.ranges.clear()
        self.install = InstallFolder()
        self.addCleanup(self.install.remove)
        shutil.copytree(os.path.join(FIXTURES, "kit"), self.install.path("kit"))
        self.install.write("kit/runtime.lock.json", '{"id":"%s","url":"https://localhost:18443%s",'
                           '"sha256":"%s","size":%d}' % (RUNTIME_ID, ARCHIVE_PATH,
                                                         hashlib.sha256(self.archive).hexdigest(),
                                                         len(self.archive)))
        self.data = DataFolder(TOKEN)
        self.addCleanup(self.data.remove)

    def start(self):
        env = dict(os.environ, LOCALAPPDATA=self.data.root)
        self.app = subprocess.Popen([self.install.binary], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.stop_app)

    def stop_app(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.app.stderr.close()
        for run in read_json_lines(self.install.path("launcher-runs.jsonl")):
            if run["word"] == "local-server":
                try:
                    os.kill(run["pid"], 9)
                except ProcessLookupError:
                    pass

    def test_first_start_prepares_the_runtime_then_opens_the_cloud_window(self):
        self.start()
        runtime = wait_for(lambda: window_id(RUNTIME_TITLE), 30, "the runtime window")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", runtime], capture_output=True,
                                  text=True).stdout
        self.assertIn("440x260", geometry)

        try:
            cloud = wait_for(lambda: window_id(CLOUD_TITLE), 90, "the cloud window")
        except AssertionError:
            self.app.kill()
            raise AssertionError("no cloud window; runs: %r; stderr: %r" % (
                read_json_lines(self.install.path("launcher-runs.jsonl")), self.app.stderr.read()[-2000:]))
        wait_for(lambda: window_id(RUNTIME_TITLE) is None, 10, "the runtime window to close")
        self.assertIsNone(self.app.poll(), "the cloud window keeps the program running")

        with open(self.install.path("runtime", ".pack")) as pack:
            self.assertEqual(pack.read(), RUNTIME_ID)
        self.assertFalse(os.path.exists(self.install.path("runtime.zip.part")))
        # The let-go "ai-helper" records its run on its own time.
        words = wait_for(
            lambda: [run["word"] for run in read_json_lines(self.install.path("launcher-runs.jsonl"))][:2]
            == ["local-server", "ai-helper"], 30, "the ai-helper run")
        self.assertTrue(words)

        close_window(cloud)
        self.assertEqual(self.app.wait(timeout=20), 0)

    def test_failed_preparation_keeps_the_window_until_the_user_closes_it(self):
        self.server.archive = os.urandom(len(self.archive))  # the digest cannot match
        self.start()
        runtime = wait_for(lambda: window_id(RUNTIME_TITLE), 30, "the runtime window")
        wait_for(lambda: len(self.server.ranges) >= 3, 60, "three download attempts")
        time.sleep(2)
        self.assertEqual(len(self.server.ranges), 3)
        self.assertIsNone(self.app.poll())
        self.assertEqual(window_id(RUNTIME_TITLE), runtime)
        self.assertIsNone(window_id(CLOUD_TITLE))
        self.assertFalse(os.path.exists(self.install.path("runtime")))

        close_window(runtime)
        self.assertEqual(self.app.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
