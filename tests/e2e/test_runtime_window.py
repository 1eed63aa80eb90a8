"""A first start with no runtime: the runtime window prepares it from an
HTTPS server on localhost:18443 and then gives way to the cloud window (in
office-local mode, with the stand-in kit); a failed preparation keeps the
window open until the user closes it."""
import os
import subprocess
import time
import unittest

from harness import (CLOUD_TITLE, FIXTURES, RUNTIME_ID, RUNTIME_TITLE, ArchiveServer, DataFolder,
                     RunningApp, close_window, kit_install, runtime_lock_text, wait_for, window_id,
                     zip_bytes)

TOKEN = "e2e-" + "fedcba9876543210" * 2


def make_archive():
    """The stand-in interpreter, runnable once unpacked, and some bulk."""
    with open(os.path.join(FIXTURES, "runtime", "python.exe"), "rb") as source:
        interpreter = source.read()
    return zip_bytes([("python/python.exe", interpreter, 0o100755), ("browsers/", ""),
                      ("lib/data.bin", os.urandom(2 * 1024 * 1024))])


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
        self.install = kit_install()
        self.addCleanup(self.install.remove)
        self.install.write("kit/runtime.lock.json", runtime_lock_text(self.archive))
        self.data = DataFolder(TOKEN)
        self.addCleanup(self.data.remove)

    def start(self):
        self.app = RunningApp(self.install, self.data)
        self.addCleanup(self.app.stop)

    def test_first_start_prepares_the_runtime_then_opens_the_cloud_window(self):
        self.start()
        runtime = wait_for(lambda: window_id(RUNTIME_TITLE), 30, "the runtime window")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", runtime], capture_output=True,
                                  text=True).stdout
        self.assertIn("440x260", geometry)

        try:
            cloud = wait_for(lambda: window_id(CLOUD_TITLE), 90, "the cloud window")
        except AssertionError:
            raise AssertionError("no cloud window; runs: %r; stderr: %r" % (
                self.install.launcher_runs(), self.app.stderr_tail()))
        wait_for(lambda: window_id(RUNTIME_TITLE) is None, 10, "the runtime window to close")
        self.assertIsNone(self.app.poll(), "the cloud window keeps the program running")

        with open(self.install.path("runtime", ".pack")) as pack:
            self.assertEqual(pack.read(), RUNTIME_ID)
        self.assertFalse(os.path.exists(self.install.path("runtime.zip.part")))
        # The let-go "ai-helper" records its run on its own time.
        wait_for(lambda: [run["word"] for run in self.install.launcher_runs()][:2]
                 == ["local-server", "ai-helper"], 30, "the ai-helper run")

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
