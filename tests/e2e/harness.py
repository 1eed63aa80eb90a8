"""What the end-to-end tests share: install and data folders, the running
program, waiting for a condition, windows found by title, and the stand-in
HTTPS server of runtime archives on localhost:18443."""
import hashlib
import http.server
import io
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import zipfile

BINARY = os.environ.get("PLENOVAR_BINARY", "")
SOURCE_DIR = os.environ.get("PLENOVAR_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("PLENOVAR_BUILD_DIR", "")
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures")
KEYS = os.path.join(BUILD_DIR, "test-keys")

CLOUD_TITLE = "Plenovar — 本番 月間予定"
RUNTIME_TITLE = "Plenovar — 準備"
APPROVAL_TITLE = "Plenovar — 外部AIからの操作の確認"

OFFICE_SERVER_PORT = 8768
UPDATE_SERVER_PORT = 18443
RUNTIME_ID = "0123456789abcdef"
ARCHIVE_PATH = "/releases/runtime/%s.zip" % RUNTIME_ID


# Waiting and looking.

def wait_for(predicate, timeout, what):
    """The first truthy value of predicate, polled until the time-out."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def alive(pid):
    """The process exists and is not a zombie."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().split(") ")[1][0] != "Z"
    except FileNotFoundError:
        return False


def window_id(title):
    """The X window whose title is exactly this, or None."""
    found = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"],
                           capture_output=True, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


def close_window(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"],
                   check=False, timeout=10)


def read_json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as handle:
        return [json.loads(line) for line in handle if line.strip()]


def read_bytes(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return None


def require_free_port(port):
    """Fails at once, naming the port, when another program holds it: the
    tests' stand-in servers and the program itself need these fixed ports."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(0.5)
        if probe.connect_ex(("127.0.0.1", port)) == 0:
            raise AssertionError("port %d on 127.0.0.1 is held by another program; "
                                 "end it and run the test again" % port)


# Folders.

# What an installation of the program holds: the executable and the window
# module it loads beside itself.
PROGRAM_FILES = ("plenovar-cloud", "plenovar-cloud-gtk.so")


class InstallFolder:
    """A temporary install folder holding a copy of the real program."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="plenovar-e2e-")
        self.binary = os.path.join(self.root, PROGRAM_FILES[0])
        shutil.copy2(BINARY, self.binary)
        for name in PROGRAM_FILES[1:]:
            shutil.copy2(os.path.join(os.path.dirname(BINARY), name), self.path(name))

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, relative, data):
        target = self.path(relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(target, mode) as handle:
            handle.write(data)
        return target

    def run(self, *args, env=None, timeout=60):
        return subprocess.run([self.binary, *args], cwd="/", env=env, capture_output=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)

    def launcher_runs(self):
        return read_json_lines(self.path("launcher-runs.jsonl"))

    def frontend_requests(self):
        return read_json_lines(self.path("frontend-requests.jsonl"))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def kit_install():
    """An install folder with the stand-in launcher kit and no runtime."""
    install = InstallFolder()
    shutil.copytree(os.path.join(FIXTURES, "kit"), install.path("kit"))
    return install


def prepared_install():
    """The stand-in kit and a prepared stand-in runtime."""
    install = kit_install()
    python = install.path("runtime", "python", "python.exe")
    os.makedirs(os.path.dirname(python))
    os.makedirs(install.path("runtime", "browsers"))
    shutil.copy2(os.path.join(FIXTURES, "runtime", "python.exe"), python)
    with open(install.path("kit", "runtime.lock.json"), encoding="utf-8") as lock:
        install.write("runtime/.pack", json.load(lock)["id"])
    return install


class DataFolder:
    """%LOCALAPPDATA%, optionally with PlenovarCloud/office-local.json and a key."""

    def __init__(self, token=None, office_local=True):
        self.root = tempfile.mkdtemp(prefix="plenovar-data-")
        self.app = os.path.join(self.root, "PlenovarCloud")
        os.makedirs(self.app)
        if token is None:
            return
        os.makedirs(os.path.join(self.app, "secrets"))
        with open(os.path.join(self.app, "office-local.json"), "w") as handle:
            json.dump({"enabled": office_local}, handle)
        name = "connection.local.json" if office_local else "connection.json"
        with open(os.path.join(self.app, "secrets", name), "w") as handle:
            json.dump({"base_url": "http://127.0.0.1:8768", "read_only": False,
                       "auth": {"token": token}}, handle)

    def folder(self, name):
        """A request folder of the data folder, created."""
        path = os.path.join(self.app, name)
        os.makedirs(path, exist_ok=True)
        return path

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


# The running program.

class RunningApp:
    """The real binary started from an install folder with a data folder.
    stop() kills it if it still runs, and the office PC server it started."""

    def __init__(self, install, data, *args, **extra_env):
        if os.path.exists(install.path("kit", "launcher.py")) and data is not None:
            office = os.path.join(data.app, "office-local.json")
            if os.path.exists(office):
                require_free_port(OFFICE_SERVER_PORT)
        self.install = install
        env = dict(os.environ, **extra_env)
        if data is not None:
            env["LOCALAPPDATA"] = data.root
        self.process = subprocess.Popen([install.binary, *args], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    @property
    def pid(self):
        return self.process.pid

    def poll(self):
        return self.process.poll()

    def wait(self, timeout):
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def stderr_tail(self, size=2000):
        self.kill()
        return self.process.stderr.read()[-size:]

    def stop(self):
        self.kill()
        self.process.stderr.close()
        for run in self.install.launcher_runs():
            if run["word"] == "local-server" and alive(run["pid"]):
                try:
                    os.kill(run["pid"], signal.SIGKILL)
                except ProcessLookupError:
                    pass


# The stand-in update server.

def runtime_lock_text(archive):
    """kit/runtime.lock.json for this archive on the stand-in server."""
    return '{"id":"%s","url":"https://localhost:%d%s","sha256":"%s","size":%d}' % (
        RUNTIME_ID, UPDATE_SERVER_PORT, ARCHIVE_PATH, hashlib.sha256(archive).hexdigest(), len(archive))


def zip_bytes(entries):
    """A deflated archive of (name, data) or (name, data, unix mode) entries."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, *mode in entries:
            if not mode:
                archive.writestr(name, data)
                continue
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = mode[0] << 16
            archive.writestr(info, data)
    return buffer.getvalue()


class ArchiveServer:
    """Serves one archive at ARCHIVE_PATH over HTTPS with the build's test
    certificate, with Range support; can stall mid-body until released."""

    def __init__(self, archive):
        require_free_port(UPDATE_SERVER_PORT)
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

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", UPDATE_SERVER_PORT), Handler)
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
