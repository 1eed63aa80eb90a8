"""The main road with the real binary: the cloud window on the office PC
server, the connection key at work, the settings block, a launcher action,
and the end of the process with the cloud window."""
import os
import subprocess
import time
import unittest

from fixture_install import DataFolder, prepared_install, read_json_lines

TITLE = "Plenovar — 本番 月間予定"
TOKEN = "e2e-" + "0123456789abcdef" * 2


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is not alive.
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().split(") ")[1][0] != "Z"


class CloudWindow(unittest.TestCase):
    def setUp(self):
        self.install = prepared_install()
        self.addCleanup(self.install.remove)
        self.data = DataFolder(TOKEN)
        self.addCleanup(self.data.remove)
        env = dict(os.environ, LOCALAPPDATA=self.data.root, PLENOVAR_FIXTURE_AUTOPILOT="1",
                   PLENOVAR_FIXTURE_EXPECT_TOKEN=TOKEN)
        self.app = subprocess.Popen([self.install.binary], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.stop_app)

    def stop_app(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.app.stderr.close()
        for run in read_json_lines(self.install.path("launcher-runs.jsonl")):
            if run["word"] == "local-server" and alive(run["pid"]):
                os.kill(run["pid"], 9)

    def runs(self):
        return read_json_lines(self.install.path("launcher-runs.jsonl"))

    def requests(self):
        return read_json_lines(self.install.path("frontend-requests.jsonl"))

    def window_id(self):
        found = subprocess.run(["xdotool", "search", "--name", "^" + TITLE + "$"],
                               capture_output=True, text=True)
        return found.stdout.split()[0] if found.stdout.split() else None

    def test_cloud_window_key_settings_and_shutdown(self):
        try:
            report = wait_for(lambda: next((r["report"] for r in self.requests() if r.get("report")), None),
                              60, "the stand-in page's report")
        except AssertionError:
            subprocess.run(["import", "-window", "root", "/tmp/e2e-cloud-failure.png"], check=False)
            self.app.kill()
            raise AssertionError("no report; runs: %r; requests: %r; stderr: %r" % (
                self.runs(), self.requests(), self.app.stderr.read()[-2000:]))

        self.assertEqual(report["href"], "http://127.0.0.1:8768/ui/#/month")
        self.assertTrue(report["plenovar_native"])
        whoami = [r for r in self.requests() if r["path"].startswith("/api/whoami")]
        self.assertTrue(whoami)
        self.assertEqual(whoami[0]["authorization"], "Bearer " + TOKEN)
        self.assertEqual(report["summary"], "このPCの設定")
        self.assertIn("カイポケ転記", report["buttons"])
        self.assertEqual(report["console_status"], "起動しました。開いた画面で続けてください")

        words = [run["word"] for run in self.runs()]
        self.assertEqual(words[:2], ["local-server", "ai-helper"])
        # The child writes its record once it runs, a moment after the answer.
        console = wait_for(lambda: [run for run in self.runs() if run["word"] == "console"], 15,
                           "the launcher's console run")
        self.assertEqual(len(console), 1)
        self.assertEqual(console[0]["argv"][1:], ["-X", "utf8", self.install.path("kit", "launcher.py"), "console"])
        self.assertEqual(console[0]["cwd"], self.install.root)
        self.assertEqual(console[0]["browsers"], self.install.path("runtime", "browsers"))

        window = wait_for(self.window_id, 10, "the cloud window")
        state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)

        server = next(run["pid"] for run in self.runs() if run["word"] == "local-server")
        self.assertTrue(alive(server))
        subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"],
                       check=False, timeout=10)
        self.assertEqual(self.app.wait(timeout=20), 0)
        wait_for(lambda: not alive(server), 5, "the office server to be killed")
        self.assertNotIn(b"CRITICAL", self.app.stderr.read())


if __name__ == "__main__":
    unittest.main()
