"""A screen-move request file takes the whole road with the real binary: the
watcher hands it to the cloud page, the page's bridge opens the screen and
answers through the relay, and the answer lands next to the request."""
import os
import unittest

from harness import TOKEN, RunningApp, office_local_folders, read_bytes, wait_for

REQUEST_ID = "0123456789abcdef0123456789abcdef"
OTHER_ID = "fedcba9876543210fedcba9876543210"


class ScreenMoves(unittest.TestCase):
    def setUp(self):
        self.install, self.data = office_local_folders(self)
        self.folder = self.data.folder("screen-moves")
        self.app = RunningApp(self.install, self.data, PLENOVAR_FIXTURE_EXPECT_TOKEN=TOKEN)
        self.addCleanup(self.app.stop)

    def request(self, request_id, text):
        path = os.path.join(self.folder, request_id + ".json")
        with open(path + ".tmp", "w", encoding="utf-8") as handle:
            handle.write(text)
        os.rename(path + ".tmp", path)
        return path

    def test_request_file_is_answered_by_the_cloud_page(self):
        wait_for(lambda: any(r["path"].startswith("/api/whoami") for r in self.install.frontend_requests()),
                 60, "the cloud page")
        invalid = self.request(OTHER_ID, '{"type":"plenovar-ai-open-screen","id":"%s"}' % REQUEST_ID)
        path = self.request(REQUEST_ID, '{"type": "plenovar-ai-open-screen", "id": "%s", '
                                        '"view": "day", "arg": "2025-01-02"}' % REQUEST_ID)
        result = os.path.join(self.folder, REQUEST_ID + ".result")
        answer = wait_for(lambda: read_bytes(result), 60, "the answer file")
        self.assertEqual(answer, b"true")
        self.assertFalse(os.path.exists(path))
        self.assertFalse(os.path.exists(invalid))
        self.assertFalse(os.path.exists(os.path.join(self.folder, OTHER_ID + ".result")))
        self.assertIsNone(self.app.poll())


if __name__ == "__main__":
    unittest.main()
