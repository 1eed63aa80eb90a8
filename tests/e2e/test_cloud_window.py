"""The main road with the real binary: the cloud window on the office PC
server, the connection key at work, the settings block, a launcher action,
and the end of the process with the cloud window."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import (CLOUD_TITLE, TOKEN, RunningApp, alive, close_window, office_local_folders, wait_for,
                     window_id)


class CloudWindow(unittest.TestCase):
    def setUp(self):
        self.install, self.data = office_local_folders(self)
        self.homes = tempfile.mkdtemp(prefix="plenovar-xdg-")
        self.addCleanup(shutil.rmtree, self.homes, True)
        self.app = RunningApp(self.install, self.data, PLENOVAR_FIXTURE_AUTOPILOT="1",
                              PLENOVAR_FIXTURE_EXPECT_TOKEN=TOKEN,
                              XDG_DATA_HOME=os.path.join(self.homes, "data"),
                              XDG_CACHE_HOME=os.path.join(self.homes, "cache"))
        self.addCleanup(self.app.stop)

    def test_cloud_window_key_settings_and_shutdown(self):
        requests = self.install.frontend_requests
        runs = self.install.launcher_runs
        try:
            report = wait_for(lambda: next((r["report"] for r in requests() if r.get("report")), None),
                              60, "the stand-in page's report")
        except AssertionError:
            subprocess.run(["import", "-window", "root", "/tmp/e2e-cloud-failure.png"], check=False)
            raise AssertionError("no report; runs: %r; requests: %r; stderr: %r" % (
                runs(), requests(), self.app.stderr_tail()))

        self.assertEqual(report["href"], "http://127.0.0.1:8768/ui/#/month")
        self.assertTrue(report["plenovar_native"])
        whoami = [r for r in requests() if r["path"].startswith("/api/whoami")]
        self.assertTrue(whoami)
        self.assertEqual(whoami[0]["authorization"], "Bearer " + TOKEN)
        self.assertEqual(report["summary"], "このPCの設定")
        self.assertIn("カイポケ転記", report["buttons"])
        self.assertEqual(report["console_status"], "起動しました。開いた画面で続けてください")

        # Each child writes its record once it runs: the AI assist, started
        # just before the window, may still be starting when the page reports
        # (and may write after the console run the page started).
        words = wait_for(lambda: [run["word"] for run in runs() if run["word"] != "console"] or None
                         if any(run["word"] == "ai-helper" for run in runs()) else None, 15,
                         "the AI assist's run")
        self.assertEqual(words[:2], ["local-server", "ai-helper"])
        # The child writes its record once it runs, a moment after the answer.
        console = wait_for(lambda: [run for run in runs() if run["word"] == "console"], 15,
                           "the launcher's console run")
        self.assertEqual(len(console), 1)
        self.assertEqual(console[0]["argv"][1:], ["-X", "utf8", self.install.path("kit", "launcher.py"), "console"])
        self.assertEqual(console[0]["cwd"], self.install.root)
        self.assertEqual(console[0]["browsers"], self.install.path("runtime", "browsers"))

        window = wait_for(lambda: window_id(CLOUD_TITLE), 10, "the cloud window")
        state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)

        # The engine's storage and cache are named after the identifier.
        for home in ("data", "cache"):
            wait_for(lambda: os.path.isdir(os.path.join(self.homes, home, "jp.plenovar.cloud")), 10,
                     "the engine's %s folder" % home)
            self.assertNotIn("plenovar-cloud", os.listdir(os.path.join(self.homes, home)))

        server = next(run["pid"] for run in runs() if run["word"] == "local-server")
        self.assertTrue(alive(server))
        close_window(window)
        self.assertEqual(self.app.wait(timeout=20), 0)
        wait_for(lambda: not alive(server), 5, "the office server to be killed")
        self.assertNotIn(b"CRITICAL", self.app.process.stderr.read())


if __name__ == "__main__":
    unittest.main()
