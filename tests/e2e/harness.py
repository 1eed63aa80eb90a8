"""What the end-to-end tests share: install and data folders, the running
program, waiting for a condition, windows found by title, the stand-in
HTTPS server of runtime archives on localhost:18443, and the stand-in local
AI page on 127.0.0.1:8767, which also hands the tests the pages that load
its remote.js."""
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
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

BINARY = os.environ.get("PLENOVAR_BINARY", "")
SOURCE_DIR = os.environ.get("PLENOVAR_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("PLENOVAR_BUILD_DIR", "")
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures")
sys.path.insert(0, os.path.join(FIXTURES, "local_ai"))
import local_ai_server  # noqa: E402  (found through the line above)
KEYS = os.path.join(BUILD_DIR, "test-keys")

CLOUD_TITLE = "Plenovar — 本番 月間予定"
HOME_TITLE = "Plenovar — 接続設定"
RUNTIME_TITLE = "Plenovar — 準備"
UPDATES_TITLE = "Plenovar — アプリの更新"
APPROVAL_TITLE = "Plenovar — 外部AIからの操作の確認"
AI_TITLE = "PlenovarAI"

OFFICE_SERVER_PORT = 8768
LOCAL_AI_PORT = 8767
OFFICE_SERVER_ORIGIN = "http://127.0.0.1:%d" % OFFICE_SERVER_PORT
UPDATE_SERVER_PORT = 18443
RUNTIME_ID = "0123456789abcdef"
RUNTIME_ARCHIVE_PATH = "/releases/runtime/%s.zip"
ARCHIVE_PATH = RUNTIME_ARCHIVE_PATH % RUNTIME_ID


# Waiting and looking.

# Every wait here is a bound for a program that would otherwise hang, not a
# time that a step should take: a loaded machine, or the program built with
# the sanitizers, makes it slow, and slowness is no failure. The tests name
# what a step takes at most on a quiet machine; the waits allow this many
# times that.
PATIENCE = 3


def wait_for(predicate, timeout, what):
    """The first truthy value of predicate, polled until the time-out."""
    deadline = time.monotonic() + timeout * PATIENCE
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


def windows(*conditions):
    """The X windows that xdotool's search finds for these conditions."""
    return subprocess.run(["xdotool", "search", *conditions], capture_output=True,
                          text=True).stdout.split()


def window_id(title, pid=None):
    """The X window whose title is exactly this, or None; with a pid, only a
    window of that process."""
    of_process = ["--all", "--pid", str(pid)] if pid else []
    ids = windows(*of_process, "--name", "^" + title + "$")
    return ids[0] if ids else None


def window_viewable(window):
    """The X window is mapped and shown (a hidden one is still found by title)."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in info


def window_geometry(window):
    """(x, y, width, height) of the X window on the screen."""
    shown = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True,
                           text=True).stdout
    position = shown.split("Position: ")[1].split(" ")[0].split(",")
    size = shown.split("Geometry: ")[1].split()[0].split("x")
    return int(position[0]), int(position[1]), int(size[0]), int(size[1])


def click(x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=False,
                   timeout=10)


# Where the approval window's buttons are: in one row below the texts,
# "実行する" first from the page's left padding (24 px), "取り消す" beside it.
# A line at x = 45 meets only the first; from x = 120 on, only the second.
APPROVE_X = 45
REJECT_XS = range(120, 300, 10)


def press_until(points, answered, timeout, what):
    """Clicks the points in turn until answered() holds. A disabled button
    (for 1.2 s after a card shows) takes no click, and nothing else on the
    page reacts to one. The answer file is written before the next card
    shows, so the clicks stop before they could reach that card."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for x, y in points:
            click(x, y)
            if answered():
                return (x, y)
    raise AssertionError("timed out pressing " + what)


def peak_memory_mb(pid):
    """The process's peak resident memory so far, in MB (VmHWM)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return None


def window_managed(window):
    """The window manager has taken the window: it is shown on a desktop.
    A window is found by its title as soon as the program makes it, which
    on a loaded machine can be well before that."""
    if not window_viewable(window):
        return False
    desktop = subprocess.run(["xdotool", "get_desktop_for_window", window], capture_output=True)
    return desktop.returncode == 0


def activated(window):
    """Asks the window manager to activate the window; whether it is the
    active one now."""
    subprocess.run(["xdotool", "windowactivate", window], capture_output=True, timeout=10)
    active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return active.stdout.strip() == window


def close_window(window):
    """Closes the window as a user does: alt+F4, which the window manager
    turns into a close request. Those keys reach the focused window only,
    so the window must first be managed, then active; keys sent earlier go
    nowhere and leave the window open."""
    wait_for(lambda: window_managed(window), 10, "the window manager to take window " + window)
    wait_for(lambda: activated(window), 10, "window %s to be active" % window)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=False, timeout=10)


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


def port_answers(port):
    """Something accepts connections on 127.0.0.1:port."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(0.5)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def require_free_port(port):
    """Fails at once, naming the port, when another program holds it: the
    tests' stand-in servers and the program itself need these fixed ports."""
    if port_answers(port):
        raise AssertionError("port %d on 127.0.0.1 is held by another program; "
                             "end it and run the test again" % port)


# Folders.

def program_files():
    """The product files the build makes (cmake/product_files.cmake, by way
    of the build's release.json), the executable first: an install folder
    holds these and the kit, and an update package carries the same."""
    with open(os.path.join(BUILD_DIR, "release.json"), encoding="utf-8") as handle:
        names = json.load(handle)["product_files"]
    executable = os.path.basename(BINARY)
    return (executable,) + tuple(name for name in names if name not in (executable, "kit"))


# The executable and the window module it loads beside itself.
PROGRAM_FILES = program_files()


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
                              timeout=timeout * PATIENCE, stdin=subprocess.DEVNULL)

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


# The connection key the office-local tests keep in the data folder, and
# that the stand-in cloud page expects (PLENOVAR_FIXTURE_EXPECT_TOKEN).
TOKEN = "e2e-" + "0123456789abcdef" * 2


def office_local_folders(test, token=TOKEN):
    """A prepared install and an office-local data folder with the key,
    both removed when the test ends."""
    install = prepared_install()
    test.addCleanup(install.remove)
    data = DataFolder(token)
    test.addCleanup(data.remove)
    return install, data


# The running program.

class RunningApp:
    """The real binary started from an install folder with a data folder.
    stop() kills it if it still runs, and the office PC server it started."""

    def __init__(self, install, data, *args, office_port_taken=False, **extra_env):
        """office_port_taken: the test holds 8768 itself, on purpose."""
        if os.path.exists(install.path("kit", "launcher.py")) and data is not None and not office_port_taken:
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
        return self.process.wait(timeout=timeout * PATIENCE)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def stderr_tail(self, size=2000):
        self.kill()
        return self.process.stderr.read()[-size:]

    def stop(self):
        self.kill()
        # The display server drops a killed program's windows a moment after
        # it ends; until then the next program's windows, looked up by
        # title, could be taken for them.
        wait_for(lambda: not windows("--pid", str(self.pid)), 10,
                 "the windows of the ended program to go")
        self.process.stderr.close()
        for run in self.install.launcher_runs():
            if run["word"] == "local-server" and alive(run["pid"]):
                try:
                    os.kill(run["pid"], signal.SIGKILL)
                except ProcessLookupError:
                    pass


def start_with_remote_cloud_page(test, install, data, ai, **env):
    """The program, started with the key expected and the stand-in cloud
    page handed to the stand-in local AI page (ai), once that page has
    loaded; stopped when the test ends."""
    app = RunningApp(install, data, PLENOVAR_FIXTURE_EXPECT_TOKEN=TOKEN, PLENOVAR_FIXTURE_REMOTE="1", **env)
    test.addCleanup(app.stop)
    ai.wait_load("cloud", timeout=90)
    return app


# The stand-in update server.

def runtime_lock_text(archive, runtime_id=RUNTIME_ID):
    """kit/runtime.lock.json for this archive on the stand-in server."""
    return '{"id":"%s","url":"https://localhost:%d%s","sha256":"%s","size":%d}' % (
        runtime_id, UPDATE_SERVER_PORT, RUNTIME_ARCHIVE_PATH % runtime_id, hashlib.sha256(archive).hexdigest(),
        len(archive))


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


class UpdateServer:
    """The stand-in update server on localhost:18443, over HTTPS with the
    build's test certificate. Serves files by path with Range support,
    answers other paths with a set status and headers (a redirect, a 204),
    and can stall a file mid-body until released. Records the path of every
    request and the Range of every file request."""

    def __init__(self):
        require_free_port(UPDATE_SERVER_PORT)
        self.files = {}
        self.answers = {}
        self.stalls = {}
        self.paths = []
        self.ranges = []
        self.release = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.paths.append(self.path)
                if self.path in server.answers:
                    status, headers = server.answers[self.path]
                    self.send_response(status)
                    for name, value in headers.items():
                        self.send_header(name, value)
                    if status != 204:
                        self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                data = server.files.get(self.path)
                if data is None:
                    self.send_error(404)
                    return
                start = 0
                header = self.headers.get("Range")
                server.ranges.append(header)
                if header:
                    start = int(header[len("bytes="):].rstrip("-"))
                    self.send_response(206)
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
                else:
                    self.send_response(200)
                body = data[start:]
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                stall = server.stalls.get(self.path)
                try:
                    if stall is not None:
                        self.wfile.write(body[:stall])
                        self.wfile.flush()
                        server.release.wait(60)
                        body = body[stall:]
                    self.wfile.write(body)
                except (ConnectionError, ssl.SSLError):
                    pass  # the client went away while the body stalled

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", UPDATE_SERVER_PORT), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(KEYS, "server.pem"), os.path.join(KEYS, "server.key"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "https://localhost:%d%s" % (UPDATE_SERVER_PORT, path)

    def close(self):
        self.release.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class ArchiveServer(UpdateServer):
    """The update server with one runtime archive at ARCHIVE_PATH."""

    def __init__(self, archive):
        super().__init__()
        self.archive = archive

    @property
    def archive(self):
        return self.files[ARCHIVE_PATH]

    @archive.setter
    def archive(self, data):
        self.files[ARCHIVE_PATH] = data

    @property
    def stall_after(self):
        return self.stalls.get(ARCHIVE_PATH)

    @stall_after.setter
    def stall_after(self, count):
        self.stalls[ARCHIVE_PATH] = count


# The stand-in local AI page.

def fragment_items(url):
    """The "&"-items of a URL's fragment as a dict."""
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).fragment, keep_blank_values=True))


class LocalAiPage:
    """Serves tests/fixtures/local_ai on 127.0.0.1:8767: the stand-in local
    AI page that the AI window ("window") and the inline panel ("panel")
    show, and remote.js, through which those pages and the stand-in cloud
    page ("cloud", started with PLENOVAR_FIXTURE_REMOTE=1) report each load
    and each "message" event and run the scripts that run() sends them."""

    def __init__(self):
        require_free_port(LOCAL_AI_PORT)
        self.changed = threading.Condition()
        self.reports = []
        self.pending = {}
        self.sent = 0
        page = self

        class Handler(local_ai_server.PageHandler):
            def commands_for(self, role):
                with page.changed:
                    return page.pending.pop(role, [])

            def report(self, entry):
                with page.changed:
                    page.reports.append(entry)
                    page.changed.notify_all()

        self.httpd = local_ai_server.make_server(Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def seen(self, role, kind):
        """The reports of this kind from the pages of this role, in order."""
        with self.changed:
            return [r for r in self.reports if r.get("role") == role and r.get("kind") == kind]

    def wait_report(self, role, kind, test, timeout, what):
        """The first report of this role and kind for which test() holds."""
        deadline = time.monotonic() + timeout * PATIENCE
        with self.changed:
            while True:
                for entry in self.reports:
                    if entry.get("role") == role and entry.get("kind") == kind and test(entry):
                        return entry
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out waiting for " + what)
                self.changed.wait(left)

    def loads(self, role):
        return [entry["href"] for entry in self.seen(role, "load")]

    def wait_load(self, role, timeout=60):
        return self.wait_report(role, "load", lambda entry: True, timeout, "the %s page" % role)["href"]

    def messages(self, role):
        return [entry["data"] for entry in self.seen(role, "message")]

    def wait_message(self, role, test, timeout=30, what="a message"):
        return self.wait_report(role, "message", lambda entry: test(entry["data"]), timeout,
                                "%s in the %s page" % (what, role))

    def run(self, role, script, timeout=30):
        """Runs the function body in the page of this role; its result."""
        with self.changed:
            number = self.sent
            self.sent += 1
            self.pending.setdefault(role, []).append({"n": number, "run": script})
        entry = self.wait_report(role, "result", lambda entry: entry.get("n") == number, timeout,
                                 "the %s page to run %r" % (role, script))
        if "error" in entry:
            raise AssertionError("the %s page failed to run %r: %s" % (role, script, entry["error"]))
        return entry["result"]

    def wait_value(self, role, script, expected, timeout=30):
        """Runs the script in the page until it gives the expected value."""
        return wait_for(lambda: self.run(role, script) == expected, timeout,
                        "%r to give %r in the %s page" % (script, expected, role))

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
