"""How the process ends when no cloud window ends it: closing the updates
window that --check-for-updates opened ends it with 0, and a program that is
killed takes the office PC server it started with it."""
import os
import signal
import unittest

from harness import (CLOUD_TITLE, OFFICE_SERVER_PORT, TOKEN, UPDATES_TITLE, DataFolder, RunningApp, alive,
                     close_window, kit_install, port_answers, prepared_install, wait_for, window_id)


class ProcessEnd(unittest.TestCase):
    def start(self, install, data, *args):
        self.addCleanup(install.remove)
        self.addCleanup(data.remove)
        app = RunningApp(install, data, *args)
        self.addCleanup(app.stop)
        return app

    def test_closing_the_updates_window_alone_ends_the_process(self):
        app = self.start(kit_install(), DataFolder(), "--check-for-updates")
        updates = wait_for(lambda: window_id(UPDATES_TITLE), 60, "the updates window")
        self.assertIsNone(window_id(CLOUD_TITLE))
        close_window(updates)
        self.assertEqual(app.wait(timeout=20), 0, "the hidden home window must not keep it running")

    def test_a_killed_program_takes_its_office_server_along(self):
        install = prepared_install()
        app = self.start(install, DataFolder(TOKEN))
        wait_for(lambda: window_id(CLOUD_TITLE), 60, "the cloud window")
        server = next(run["pid"] for run in install.launcher_runs() if run["word"] == "local-server")
        self.assertTrue(alive(server))

        os.kill(app.pid, signal.SIGKILL)
        app.wait(timeout=20)
        wait_for(lambda: not alive(server), 20, "the office PC server to end with the program")
        self.assertFalse(port_answers(OFFICE_SERVER_PORT), "the next start finds 8768 free")


if __name__ == "__main__":
    unittest.main()
