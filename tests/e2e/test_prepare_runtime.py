"""The window-less runtime preparation of the real binary against an HTTPS
server on localhost:18443 that serves a real ZIP archive."""
import io
import os
import signal
import subprocess
import time
import unittest
import zipfile

from harness import RUNTIME_ID, ArchiveServer, InstallFolder, runtime_lock_text, zip_bytes


def make_archive():
    return zip_bytes([("python/python.exe", "#!/bin/sh\n"), ("browsers/", ""),
                      ("lib/data.bin", os.urandom(3 * 1024 * 1024))])


class PrepareRuntimeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = make_archive()
        cls.server = ArchiveServer(cls.archive)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.server.stall_after = None
        self.server.ranges.clear()
        self.install = InstallFolder()
        self.addCleanup(self.install.remove)
        self.binary = self.install.binary
        self.path = self.install.path

    def write_lock(self):
        self.install.write("kit/runtime.lock.json", runtime_lock_text(self.archive))

    def run_binary(self, timeout=120):
        return subprocess.run([self.binary, "--prepare-runtime"], capture_output=True, timeout=timeout)

    def assert_installed(self):
        with zipfile.ZipFile(io.BytesIO(self.archive)) as archive:
            for name in archive.namelist():
                target = self.path("runtime", name)
                if name.endswith("/"):
                    self.assertTrue(os.path.isdir(target), name)
                else:
                    with open(target, "rb") as unpacked:
                        self.assertEqual(unpacked.read(), archive.read(name), name)
        with open(self.path("runtime", ".pack"), "rb") as pack:
            self.assertEqual(pack.read(), RUNTIME_ID.encode())
        for leftover in ("runtime.new", "runtime.old", "runtime.zip.part"):
            self.assertFalse(os.path.exists(self.path(leftover)), leftover)

    def test_success_installs_the_runtime_and_keeps_an_earlier_log(self):
        self.write_lock()
        with open(self.path("runtime-prepare.log"), "wb") as log:
            log.write(b"earlier failure")
        result = self.run_binary()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_installed()
        with open(self.path("runtime-prepare.log"), "rb") as log:
            self.assertEqual(log.read(), b"earlier failure")

        # Ready: the next run succeeds without contacting the server.
        self.server.ranges.clear()
        self.assertEqual(self.run_binary().returncode, 0)
        self.assertEqual(self.server.ranges, [])

    def test_missing_lock_writes_the_message_without_line_end(self):
        result = self.run_binary()
        self.assertEqual(result.returncode, 3)
        with open(self.path("runtime-prepare.log"), "rb") as log:
            self.assertEqual(log.read(), "実行環境の情報がありません".encode("utf-8"))

    def test_killed_download_resumes_from_the_part_file(self):
        self.write_lock()
        self.server.stall_after = 1024 * 1024
        process = subprocess.Popen([self.binary, "--prepare-runtime"])
        part = self.path("runtime.zip.part")
        deadline = time.time() + 30
        while time.time() < deadline:
            if os.path.exists(part) and os.path.getsize(part) >= 1024 * 1024:
                break
            time.sleep(0.05)
        process.send_signal(signal.SIGKILL)
        process.wait()
        kept = os.path.getsize(part)
        self.assertEqual(kept, 1024 * 1024)

        self.server.release.set()
        self.server.stall_after = None
        self.server.ranges.clear()
        result = self.run_binary()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.server.ranges, ["bytes=%d-" % kept])
        self.assert_installed()
        self.server.release.clear()


if __name__ == "__main__":
    unittest.main()
