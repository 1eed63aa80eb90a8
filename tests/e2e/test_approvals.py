"""Approval requests with the real binary: a request file in the data folder
opens the approval window, which stays while the request waits, comes back
when the user closes it, records the user's answer from its buttons, and
closes itself once no request is left."""
import os
import subprocess
import time
import unittest

from harness import (APPROVAL_TITLE, APPROVE_X, REJECT_XS, RUNTIME_TITLE, DataFolder, InstallFolder,
                     RunningApp, close_window, press_until, read_bytes, wait_for, window_geometry,
                     window_id)

REQUEST_ID = "0123456789abcdef" * 2
OTHER_ID = "fedcba9876543210" * 2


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

    def request_path(self, suffix, request_id=REQUEST_ID):
        return os.path.join(self.approvals, request_id + suffix)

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

    def answer_of(self, request_id):
        return read_bytes(self.request_path(".result", request_id))

    def test_the_buttons_answer_and_the_window_stays_for_the_next_request(self):
        for request_id in (REQUEST_ID, OTHER_ID):
            with open(self.request_path(".json", request_id), "w", encoding="utf-8") as handle:
                handle.write('{"summary": "送信 %s", "detail": "宛先: e2e"}' % request_id[:4])
        self.start()
        window = wait_for(lambda: window_id(APPROVAL_TITLE), 30, "the approval window")
        left, top, _, height = window_geometry(window)

        def answered():
            return [i for i in (REQUEST_ID, OTHER_ID) if self.answer_of(i) is not None]

        column = [(left + APPROVE_X, top + y) for y in range(40, height - 20, 6)]
        _, row = press_until(column, answered, 60, "実行する")
        first = answered()
        self.assertEqual(len(first), 1)
        self.assertEqual(self.answer_of(first[0]), b"true")
        self.assertFalse(os.path.exists(self.request_path(".json", first[0])))
        second = OTHER_ID if first[0] == REQUEST_ID else REQUEST_ID
        time.sleep(2.5)  # several lists: the card left keeps the window
        self.assertEqual(window_id(APPROVAL_TITLE), window)
        self.assertTrue(os.path.exists(self.request_path(".json", second)))

        # The answer is written a little after the click that made it, so
        # the clicks may have gone on down the column: the buttons' row is
        # the one found or a few above it.
        rows = range(row, row - 121, -6)
        press_until([(left + x, y) for y in rows for x in REJECT_XS[:8]], lambda: len(answered()) == 2, 60,
                    "取り消す")
        self.assertEqual(self.answer_of(second), b"false")
        self.assertFalse(os.path.exists(self.request_path(".json", second)))
        self.assertEqual(self.answer_of(first[0]), b"true")
        # No request left: the window closes itself.
        wait_for(lambda: window_id(APPROVAL_TITLE) is None, 20, "the approval window to close")
        self.assertIsNone(self.app.poll())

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
