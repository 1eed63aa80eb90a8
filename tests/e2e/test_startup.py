"""The command-line switches and start-up failures of the real binary."""
import os
import unittest

from harness import InstallFolder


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


if __name__ == "__main__":
    unittest.main()
