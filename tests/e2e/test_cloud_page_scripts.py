"""The cloud page's connection script in the real engine, on the stand-in
page: a key the page refuses (401) brings up the reconnect panel, whose
"Googleで接続" runs the sign-in; the sign-in writes a good key, and the page
reloads and connects with it."""
import unittest

from harness import DataFolder, RunningApp, prepared_install, wait_for

GOOD = "e2e-" + "0123456789abcdef" * 2
STALE = "e2e-" + "fedcba9876543210" * 2


class ReconnectRoad(unittest.TestCase):
    def setUp(self):
        self.install = prepared_install()
        self.addCleanup(self.install.remove)
        self.data = DataFolder(STALE)
        self.addCleanup(self.data.remove)
        # The sign-in outlasts the page's report of the pressed button.
        self.app = RunningApp(self.install, self.data, PLENOVAR_FIXTURE_AUTOPILOT="reconnect",
                              PLENOVAR_FIXTURE_EXPECT_TOKEN=GOOD, PLENOVAR_FIXTURE_CONFIGURE_KEY=GOOD,
                              PLENOVAR_FIXTURE_CONFIGURE_SECONDS="2")
        self.addCleanup(self.app.stop)

    def reports(self):
        return [r["report"] for r in self.install.frontend_requests() if r.get("report")]

    def test_a_refused_key_reconnects_through_the_sign_in_and_a_reload(self):
        try:
            reports = wait_for(lambda: len(self.reports()) >= 3 and self.reports(), 90, "three page reports")
        except AssertionError:
            raise AssertionError("reports: %r; runs: %r; stderr: %r" % (
                self.reports(), self.install.launcher_runs(), self.app.stderr_tail()))
        self.assertEqual(reports[0], {"phase": "loaded", "whoami": 401, "panel": True, "heading": "接続が切れました"})
        self.assertEqual(reports[1], {"phase": "pressed", "disabled": True,
                                      "message": "ブラウザーでGoogleログインしてください。接続後、アプリへ自動で戻ります"})
        self.assertEqual(reports[2], {"phase": "loaded", "whoami": 200, "panel": False})

        keys = [r["authorization"] for r in self.install.frontend_requests() if r["path"].startswith("/api/whoami")]
        self.assertEqual(keys, ["Bearer " + STALE, "Bearer " + GOOD])
        words = [run["word"] for run in self.install.launcher_runs()]
        self.assertEqual(words.count("configure"), 1)
        self.assertIsNone(self.app.poll())


if __name__ == "__main__":
    unittest.main()
