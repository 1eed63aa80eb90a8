"""The window-less runtime preparation of the real binary against an HTTPS
server on localhost:18443 that serves a real ZIP archive."""
import io
import os
import resource
import signal
import subprocess
import time
import unittest
import zipfile

from harness import RUNTIME_ID, ArchiveServer, InstallFolder, runtime_lock_text, zip_bytes


def make_archive():
    return zip_bytes([("python/python.exe", "#!/bin/sh\n"), ("browsers/", ""),
                      ("lib/data.bin", os.urandom(3 * 1024 * 1024))])


def many_files_archive():
    """An archive whose unpack takes long enough for two runs to overlap."""
    entries = [("python/python.exe", "#!/bin/sh\n")]
    entries += [("lib/module%04d.py" % i, "# module %d\n" % i * 40) for i in range(1500)]
    entries += [("browsers/", "")]
    entries += [("browsers/chromium/file%04d.bin" % i, os.urandom(2048)) for i in range(1500)]
    return zip_bytes(entries)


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

    def assert_installed(self, archive_bytes=None):
        with zipfile.ZipFile(io.BytesIO(archive_bytes or self.archive)) as archive:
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

    def test_a_log_that_cannot_be_written_keeps_the_earlier_one_and_is_reported(self):
        with open(self.path("runtime-prepare.log"), "wb") as log:
            log.write(b"earlier failure")

        def full_disk():
            # Every write past 8 bytes fails, as on a full disk.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (8, resource.RLIM_INFINITY))

        result = subprocess.run([self.binary, "--prepare-runtime"], capture_output=True, timeout=60,
                                preexec_fn=full_disk)
        self.assertEqual(result.returncode, 3)
        with open(self.path("runtime-prepare.log"), "rb") as log:
            self.assertEqual(log.read(), b"earlier failure")
        stderr = result.stderr.decode("utf-8")
        self.assertIn("runtime-prepare.log", stderr)
        self.assertIn("実行環境の情報がありません", stderr)
        self.assertFalse([name for name in os.listdir(self.path()) if name.startswith("runtime-prepare.log.")])

    def test_every_start_clears_what_an_interrupted_swap_left(self):
        self.write_lock()
        os.makedirs(self.path("runtime", "python"))
        self.install.write("runtime/python/python.exe", "#!/bin/sh\n")
        self.install.write("runtime/.pack", RUNTIME_ID)
        self.install.write("runtime.old/python/python.exe", "the runtime before")
        self.install.write("runtime.new/half.txt", "an unpack killed half way")
        self.install.write("runtime.zip.part", self.archive)
        # The runtime is ready, so nothing prepares it; the start clears anyway.
        self.assertEqual(self.install.run("--smoke-test").returncode, 2)
        for leftover in ("runtime.new", "runtime.old", "runtime.zip.part"):
            self.assertFalse(os.path.exists(self.path(leftover)), leftover)
        self.assertTrue(os.path.exists(self.path("runtime", "python", "python.exe")))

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

    def test_two_preparers_started_together_leave_a_whole_runtime(self):
        archive = many_files_archive()
        self.server.archive = archive
        self.addCleanup(setattr, self.server, "archive", self.archive)
        for trial in range(20):
            install = InstallFolder()
            try:
                install.write("kit/runtime.lock.json", runtime_lock_text(archive))
                runs = [subprocess.Popen([install.binary, "--prepare-runtime"], stderr=subprocess.PIPE)
                        for _ in range(2)]
                for run in runs:
                    run.communicate(timeout=240)
                logs = install.path("runtime-prepare.log")
                failure = open(logs, encoding="utf-8").read() if os.path.exists(logs) else ""
                self.assertEqual([run.returncode for run in runs], [0, 0], "trial %d: %s" % (trial, failure))
                self.path = install.path
                self.assert_installed(archive)
            finally:
                install.remove()


if __name__ == "__main__":
    unittest.main()
