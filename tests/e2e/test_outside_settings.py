"""The settings files of the data folder with the real binary, when another
program leaves the worst under their names: a FIFO, a link to /dev/zero, a
link that leads nowhere, a folder, a 1 GB sparse file, JSON nested 20,000
deep or bytes that are no UTF-8. Each start still opens its window with the
memory it always takes, the page's key request is answered with its own
text, and closing the window ends the program. Prints the time to answer
and the peak memory of each case."""
import os
import unittest

from harness import CLOUD_TITLE, LocalAiPage
from outside_entries import KINDS, ProgramStarts, figure, timed_call

KEY_ANSWERS = {"1 GB sparse file": "接続設定を確認してください", "20,000-deep JSON": "接続設定を確認してください",
               "invalid UTF-8": "接続設定を確認してください"}


class OutsideSettings(ProgramStarts):
    def test_the_connection_key(self):
        for kind in KINDS:
            with self.subTest(kind):
                ai = LocalAiPage()
                try:
                    app, window, _, through = self.run_case(
                        kind, lambda install, data: os.path.join(data.app, "secrets", "connection.local.json"),
                        CLOUD_TITLE, PLENOVAR_FIXTURE_REMOTE="1")
                    ai.wait_load("cloud", timeout=90)
                    seconds, answer = timed_call(ai, "desktop_token")
                    self.assertEqual(answer, KEY_ANSWERS.get(kind, "Googleで接続してください"))
                    figure("%s as the connection key" % kind, seconds, app.pid)
                    self.end(app, window, through, kind)
                finally:
                    ai.close()

    def test_the_office_local_switch(self):
        # Office-local mode is off: the cloud window opens on the cloud
        # frontend's origin, which nothing serves here.
        for kind in KINDS:
            with self.subTest(kind):
                app, window, seconds, through = self.run_case(
                    kind, lambda install, data: os.path.join(data.app, "office-local.json"), CLOUD_TITLE)
                figure("%s as office-local.json (start to the window)" % kind, seconds, app.pid)
                self.end(app, window, through, kind)


if __name__ == "__main__":
    unittest.main()
