"""Approval requests with the real binary: a request file in the data folder
opens the approval window, which stays while the request waits, comes back
when the user closes it, and closes itself once no request is left."""
import os
import subprocess
import time
import unittest

from harness import (APPROVAL_TITLE, RUNTIME_TITLE, DataFolder, InstallFolder, RunningApp,
                     close_window, wait_for, window_id)

REQUEST_ID = "0123456789abcdef" * 2


class ApprovalWindow(unittest.TestCase):
    def setUp(self):
        # No runtime and no lock file: the runtime window opens and stays with
        # its error, which keeps the program running without a cloud page.
        self.install = InstallFolder()
        self.addCleanup(self.install.remove)
        self.install.write("kit/launcher.py", "")
        self.data = DataFolder()
        self.addCleanup(self.data.remove)
        self.approvals = self.data.folder("approvals")

    def start(self):
        self.app = RunningApp(self.install, self.data)
        self.addCleanup(self.app.stop)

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
