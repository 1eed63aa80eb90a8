"""The request folders and the launcher kit's answers with the real binary
in office-local mode, when other programs leave the worst under the names
the program reads and writes: a FIFO, a link to /dev/zero, a link that
leads nowhere, a folder, a 1 GB sparse file, JSON nested 20,000 deep and
bytes that are no UTF-8. Each is answered or skipped, the program stays up,
its UI thread keeps answering the page, its memory stays put, nothing is
made where a link points, and closing the window still ends it. Prints the
time to answer and the peak memory of the FIFO, deep and huge cases."""
import os
import shutil
import tempfile
import time
import unittest

from harness import (APPROVAL_TITLE, APPROVE_X, CLOUD_TITLE, LocalAiPage, click, close_window,
                     office_local_folders, peak_memory_mb, press_until, read_bytes, start_with_remote_cloud_page,
                     wait_for, window_geometry, window_id)
from outside_entries import KINDS, PEAK_MEMORY_MB, Stopwatch, figure, kind_of, leave, timed_call

GOOD_ID = "f" * 32
PLAIN_MOVE_ID = "e" * 32
# What a screen move's answer name may hold in its place.
ANSWER_KINDS = KINDS[:4]



def request_id(number):
    return "%032x" % number


def screen_move(identifier):
    return '{"type":"plenovar-ai-open-screen","id":"%s","view":"day","arg":"2025-01-02"}' % identifier


class OutsideFiles(unittest.TestCase):
    def setUp(self):
        self.ai = LocalAiPage()
        self.addCleanup(self.ai.close)
        self.install, self.data = office_local_folders(self)
        self.outside = tempfile.mkdtemp(prefix="plenovar-outside-")
        self.addCleanup(shutil.rmtree, self.outside, True)
        self.kit_output = os.path.join(self.outside, "kit-output")
        self.approvals = self.data.folder("approvals")
        self.moves = self.data.folder("screen-moves")
        self.links = []

    def start(self):
        self.app = start_with_remote_cloud_page(self, self.install, self.data, self.ai,
                                                PLENOVAR_FIXTURE_KAIPOKE_OUTPUT_FILE=self.kit_output)

    def timed_call(self, command, args="{}"):
        return timed_call(self.ai, command, args)

    def assert_page_answered_quickly(self, case):
        """The UI thread answers the page's key request, several times."""
        slowest = 0
        for _ in range(5):
            seconds, answer = self.timed_call("desktop_token")
            self.assertEqual(answer, "value", case)
            slowest = max(slowest, seconds)
        figure(case + " (the page's key request, slowest of 5)", slowest, self.app.pid)

    def leave_screen_moves(self):
        """Requests named by every kind, and valid requests whose answer name
        holds what no answer may go through; written once the page listens,
        as a request the page never hears is never answered."""
        for number, kind in enumerate(KINDS):
            self.links.append(leave(kind, os.path.join(self.moves, request_id(number) + ".json"), self.outside))
        for number, kind in enumerate(ANSWER_KINDS, start=100):
            identifier = request_id(number)
            self.links.append(leave(kind, os.path.join(self.moves, identifier + ".result"), self.outside))
            self.write_request(os.path.join(self.moves, identifier + ".json"), screen_move(identifier))
        self.write_request(os.path.join(self.moves, PLAIN_MOVE_ID + ".json"), screen_move(PLAIN_MOVE_ID))

    @staticmethod
    def write_request(path, text):
        with open(path + ".tmp", "w", encoding="utf-8") as handle:
            handle.write(text)
        os.rename(path + ".tmp", path)

    def test_request_folders_and_kit_answers(self):
        for number, kind in enumerate(KINDS):
            self.links.append(leave(kind, os.path.join(self.approvals, request_id(number) + ".json"), self.outside))
        # A valid request whose answer name is a FIFO.
        self.write_request(os.path.join(self.approvals, GOOD_ID + ".json"),
                           '{"summary": "送信します", "detail": "宛先: e2e"}')
        os.mkfifo(os.path.join(self.approvals, GOOD_ID + ".result"))

        with Stopwatch() as started:
            self.start()
        figure("start to the cloud page, every kind in the approvals folder", started.seconds, self.app.pid)
        window = wait_for(lambda: window_id(APPROVAL_TITLE), 30, "the approval window")
        # Several lists of the page, each second: the deep request is listed.
        self.assert_page_answered_quickly("approvals listed (deep, huge, FIFO among them)")

        # Screen moves: every request taken and none of the left things
        # answered; an answer that cannot be written changes nothing.
        wait_for(lambda: any(r["path"].startswith("/api/whoami") for r in self.install.frontend_requests()),
                 60, "the cloud page's bridge")
        self.leave_screen_moves()
        wait_for(lambda: read_bytes(os.path.join(self.moves, PLAIN_MOVE_ID + ".result")), 30,
                 "the plain screen move's answer")
        self.assertEqual(read_bytes(os.path.join(self.moves, PLAIN_MOVE_ID + ".result")), b"true")
        for number, kind in enumerate(KINDS):
            # A pass takes what it lists in the folder's order, not in the
            # order the files came: the plain answer may come first.
            request = os.path.join(self.moves, request_id(number) + ".json")
            left = "folder" if kind == "folder" else "nothing"
            wait_for(lambda: kind_of(request) == left, 30, "the screen move named by a %s to be taken" % kind)
            self.assertEqual(kind_of(os.path.join(self.moves, request_id(number) + ".result")), "nothing", kind)
        expected = {"fifo": "fifo", "link to /dev/zero": "link", "dangling link": "link", "folder": "folder"}
        for number, kind in enumerate(ANSWER_KINDS, start=100):
            identifier = request_id(number)
            wait_for(lambda: kind_of(os.path.join(self.moves, identifier + ".json")) == "nothing", 30,
                     "the screen move with a %s as its answer to be taken" % kind)
        time.sleep(2)  # the page's answers come through ai_reply meanwhile
        for number, kind in enumerate(ANSWER_KINDS, start=100):
            self.assertEqual(kind_of(os.path.join(self.moves, request_id(number) + ".result")), expected[kind], kind)

        # A FIFO as the approval's answer: pressing 実行する is refused, and
        # the UI thread answers on.
        left, top, _, height = window_geometry(window)
        column = [(left + APPROVE_X, top + y) for y in range(40, height - 20, 6)]
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            for x, y in column:
                click(x, y)
        seconds, answer = self.timed_call("desktop_token")
        self.assertEqual(answer, "value")
        figure("FIFO as the approval's answer, after the presses", seconds, self.app.pid)
        self.assertEqual(kind_of(os.path.join(self.approvals, GOOD_ID + ".result")), "fifo")
        self.assertEqual(kind_of(os.path.join(self.approvals, GOOD_ID + ".json")), "file")
        # Without it the same press answers.
        os.remove(os.path.join(self.approvals, GOOD_ID + ".result"))
        press_until(column, lambda: read_bytes(os.path.join(self.approvals, GOOD_ID + ".result")), 60, "実行する")
        self.assertEqual(read_bytes(os.path.join(self.approvals, GOOD_ID + ".result")), b"true")

        # The kit's answers, read within the request's own limit.
        for case, write in (("20,000-deep kit answer", lambda h: h.write(b"[" * 100000 + b"]" * 100000)),
                            ("1 GB kit answer", lambda h: h.truncate(1 << 30)),
                            ("kit answer of invalid UTF-8", lambda h: h.write(b'"\xff\xfe"'))):
            with open(self.kit_output, "wb") as handle:
                write(handle)
            seconds, answer = self.timed_call("kaipoke_request", "{payload: {q: 1}}")
            self.assertEqual(answer, "PC補助の結果を確認できません", case)
            figure(case, seconds, self.app.pid)

        self.assertIsNone(self.app.poll())
        self.assertLess(peak_memory_mb(self.app.pid), PEAK_MEMORY_MB)
        for through in self.links:
            self.assertFalse(os.path.lexists(through), through)
        close_window(wait_for(lambda: window_id(CLOUD_TITLE), 10, "the cloud window"))
        self.assertEqual(self.app.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
