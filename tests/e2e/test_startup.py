"""The command-line switches and start-up failures of the real binary."""
import os
import socket
import unittest

from harness import (CLOUD_TITLE, HOME_TITLE, OFFICE_SERVER_PORT, InstallFolder, RunningApp, office_local_folders,
                     wait_for, window_id, window_viewable)


class SmokeTest(unittest.TestCase):
    def setUp(self):
        self.install = InstallFolder()
        self.addCleanup(self.install.remove)

    def test_exit_code_follows_the_launcher_file(self):
        self.assertEqual(self.install.run("--smoke-test").returncode, 2)
        os.makedirs(self.install.path("kit", "launcher.py"))
        self.assertEqual(self.install.run("--smoke-test").returncode, 2,
                         "a folder named launcher.py does not count")
        os.rmdir(self.install.path("kit", "launcher.py"))
        self.install.write("kit/launcher.py", "")
        self.assertEqual(self.install.run("--smoke-test").returncode, 0)

    def test_window_less_modes_load_no_window_library(self):
        # The loader names every library it maps; the GTK stack must not be one.
        self.install.write("kit/launcher.py", "")
        for args in (["--smoke-test"], ["--prepare-runtime"]):
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            env["LD_DEBUG"] = "files"
            result = self.install.run(*args, env=env)
            self.assertEqual(result.returncode, 0 if args == ["--smoke-test"] else 3, args)
            loaded = result.stderr.decode("utf-8", "replace")
            self.assertIn("file=libcurl", loaded, "the loader's report is there")
            for library in ("libgtk-3", "libwebkit2gtk", "libjavascriptcoregtk", "plenovar-cloud-gtk"):
                self.assertNotIn(library, loaded, args)

    def test_smoke_test_wins_in_either_order(self):
        self.install.write("kit/launcher.py", "")
        for args in (["--prepare-runtime", "--smoke-test"], ["--smoke-test", "--prepare-runtime"]):
            result = self.install.run(*args)
            self.assertEqual(result.returncode, 0, args)
            self.assertFalse(os.path.exists(self.install.path("runtime-prepare.log")), args)


class ApplicationStart(unittest.TestCase):
    def setUp(self):
        self.install = InstallFolder()
        self.addCleanup(self.install.remove)

    def test_no_display_ends_with_101_and_the_message(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # Variants of the switches are not recognised, so the normal start follows.
        result = self.install.run("--Smoke-Test", "--smoke-test=1", env=env)
        self.assertEqual(result.returncode, 101)
        self.assertIn("WebView2のインストールを確認してください", result.stderr.decode("utf-8"))

    def test_missing_window_module_ends_with_101_and_the_message(self):
        os.remove(self.install.path("plenovar-cloud-gtk.so"))
        result = self.install.run()
        self.assertEqual(result.returncode, 101)
        stderr = result.stderr.decode("utf-8")
        self.assertIn("WebView2のインストールを確認してください", stderr)
        self.assertIn("plenovar-cloud-gtk.so", stderr)


class OfficeServerStart(unittest.TestCase):
    """Office-local mode: the cloud window waits for the office PC server
    (off the event loop), and when the server cannot come up the hidden
    "home" window is shown instead and the program stays."""

    def start(self, office_port_taken=False, **env):
        install, data = office_local_folders(self)
        app = RunningApp(install, data, office_port_taken=office_port_taken, **env)
        self.addCleanup(app.stop)
        return install, app

    def shown(self, title):
        window = window_id(title)
        return window if window and window_viewable(window) else None

    def assert_home_shown_instead(self, app):
        wait_for(lambda: self.shown(HOME_TITLE), 60, "the home window to be shown")
        self.assertIsNone(window_id(CLOUD_TITLE))
        self.assertIsNone(app.poll(), "the program stays with its home window")

    def test_a_taken_port_starts_no_server_and_shows_home(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind(("127.0.0.1", OFFICE_SERVER_PORT))
            taken.listen()
            install, app = self.start(office_port_taken=True)
            self.assert_home_shown_instead(app)
            self.assertEqual(install.launcher_runs(), [])

    def test_a_server_that_exits_shows_home(self):
        install, app = self.start(PLENOVAR_FIXTURE_SERVER_EXIT="3")
        self.assert_home_shown_instead(app)
        self.assertEqual([run["word"] for run in install.launcher_runs()], ["local-server"])

    def test_a_server_that_listens_late_still_gets_the_cloud_window(self):
        install, app = self.start(PLENOVAR_FIXTURE_SERVER_DELAY="3")
        wait_for(lambda: self.shown(CLOUD_TITLE), 60, "the cloud window")
        wait_for(lambda: install.frontend_requests(), 30, "the cloud page's request")
        self.assertIsNone(self.shown(HOME_TITLE), "home stays hidden")
        # Each child writes its record once it runs: the AI assist, started
        # just before the window, may still be starting.
        words = wait_for(lambda: [run["word"] for run in install.launcher_runs()]
                         if len(install.launcher_runs()) >= 2 else None, 15, "the AI assist's run")
        self.assertEqual(words[:2], ["local-server", "ai-helper"])


if __name__ == "__main__":
    unittest.main()
