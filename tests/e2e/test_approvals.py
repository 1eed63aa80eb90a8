"""Approval requests with the real binary: a request file in the data folder
opens the approval window, which stays while the request waits, comes back
when the user closes it, and closes itself once no request is left."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from install_folder import InstallFolder
from test_runtime_window import close_window, wait_for, window_id

APPROVAL_TITLE = "Plenovar — 外部AIからの操作の確認"
RUNTIME_TITLE = "Plenovar — 準備"
REQUEST_ID = "0123456789abcdef" * 2


class ApprovalWindow(unittest.TestCase):
    def setUp(self):
        # No runtime and no lock file: the runtime window opens and stays with
        # its error, which keeps the program running without a cloud page.
        self.install = InstallFolder()
        self.addCleanup(self.install.remove)
        self.install.write("kit/launcher.py", "")
        self.local = tempfile.mkdtemp(prefix="plenovar-data-")
        self.addCleanup(shutil.rmtree, self.local, True)
        self.approvals = os.path.join(self.local, "PlenovarCloud", "approvals")
        os.makedirs(self.approvals)

    def start(self):
        env = dict(os.environ, LOCALAPPDATA=self.local)
        self.app = subprocess.Popen([self.install.binary], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.stop_app)

    def stop_app(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.app.stderr.close()

    def request_path(self, suffix):
        return os.path.join(self.approvals, REQUEST_ID + suffix)

    def write_request(self):
        with open(self.request_path(".json"), "w", encoding="utf-8") as handle:
            handle.write('{"summary": "ファイルを送信します", "detail": "宛先: e2e"}')

    def test_a_waiting_request_keeps_the_window_and_brings_it_back(self):
        self.write_request()
        self.start()
        approval = wait_for(lambda: window_id(APPROVAL_TITLE), 30, "the approval window")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", approval], capture_output=True,
                                  text=True).stdout
        self.assertIn("560x520", geometry)
        time.sleep(3)  # several lists: the card keeps the window open
        self.assertEqual(window_id(APPROVAL_TITLE), approval)

        close_window(approval)
        wait_for(lambda: window_id(APPROVAL_TITLE) not in (None, approval), 20, "the window to come back")
        self.assertIsNone(self.app.poll(), "closing the approval window does not end the program")
        self.assertTrue(os.path.exists(self.request_path(".json")))
        self.assertFalse(os.path.exists(self.request_path(".result")))

        runtime = wait_for(lambda: window_id(RUNTIME_TITLE), 30, "the runtime window")
        os.remove(self.request_path(".json"))
        wait_for(lambda: window_id(APPROVAL_TITLE) is None, 20, "the approval window to close")
        close_window(runtime)
        self.assertEqual(self.app.wait(timeout=20), 0)

    def test_a_request_that_goes_away_closes_the_window(self):
        self.start()
        wait_for(lambda: window_id(RUNTIME_TITLE), 30, "the runtime window")
        time.sleep(1.5)
        self.assertIsNone(window_id(APPROVAL_TITLE), "no request, no window")
        self.write_request()
        wait_for(lambda: window_id(APPROVAL_TITLE), 30, "the approval window")
        os.remove(self.request_path(".json"))
        wait_for(lambda: window_id(APPROVAL_TITLE) is None, 20, "the approval window to close")
        self.assertFalse(os.path.exists(self.request_path(".result")))
        self.assertIsNone(self.app.poll())


if __name__ == "__main__":
    unittest.main()
