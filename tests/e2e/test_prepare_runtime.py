"""The window-less runtime preparation of the real binary against an HTTPS
server on localhost:18443 that serves a real ZIP archive."""

import hashlib
import http.server
import io
import os
import shutil
import signal
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile

BINARY = os.environ["PLENOVAR_BINARY"]
KEYS = os.path.join(os.environ["PLENOVAR_BUILD_DIR"], "test-keys")
RUNTIME_ID = "0123456789abcdef"
ARCHIVE_PATH = "/releases/runtime/%s.zip" % RUNTIME_ID


def make_archive():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("python/python.exe", "#!/bin/sh\n")
        archive.writestr("browsers/", "")
        archive.writestr("lib/data.bin", os.urandom(3 * 1024 * 1024))
    return buffer.getvalue()


class ArchiveServer:
    """Serves one archive with Range support; can stall mid-body."""

    def __init__(self, archive):
        self.archive = archive
        self.stall_after = None
        self.ranges = []
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path != ARCHIVE_PATH:
                    self.send_error(404)
                    return
                start = 0
                header = self.headers.get("Range")
                server.ranges.append(header)
                if header:
                    start = int(header[len("bytes="):].rstrip("-"))
                    self.send_response(206)
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (
                        start, len(server.archive) - 1, len(server.archive)))
                else:
                    self.send_response(200)
                body = server.archive[start:]
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if server.stall_after is not None:
                    self.wfile.write(body[:server.stall_after])
                    self.wfile.flush()
                    server.release.wait(60)
                    return
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 18443), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(KEYS, "server.pem"), os.path.join(KEYS, "server.key"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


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
        self.install = tempfile.mkdtemp(prefix="plenovar-e2e-")
        self.binary = os.path.join(self.install, "plenovar-cloud")
        shutil.copy2(BINARY, self.binary)

    def tearDown(self):
        shutil.rmtree(self.install, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.install, *names)

    def write_lock(self):
        os.makedirs(self.path("kit"), exist_ok=True)
        with open(self.path("kit", "runtime.lock.json"), "w") as lock:
            lock.write('{"id":"%s","url":"https://localhost:18443%s","sha256":"%s","size":%d}' % (
                RUNTIME_ID, ARCHIVE_PATH, hashlib.sha256(self.archive).hexdigest(), len(self.archive)))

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
