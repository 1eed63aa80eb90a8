"""An install folder with the stand-in launcher kit and a prepared runtime,
and a per-user data folder in office-local mode with a connection key."""
import json
import os
import shutil
import tempfile

from install_folder import SOURCE_DIR, InstallFolder

FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures")


def prepared_install():
    install = InstallFolder()
    shutil.copytree(os.path.join(FIXTURES, "kit"), install.path("kit"))
    python = install.path("runtime", "python", "python.exe")
    os.makedirs(os.path.dirname(python))
    os.makedirs(install.path("runtime", "browsers"))
    shutil.copy2(os.path.join(FIXTURES, "runtime", "python.exe"), python)
    with open(install.path("kit", "runtime.lock.json"), encoding="utf-8") as lock:
        install.write("runtime/.pack", json.load(lock)["id"])
    return install


class DataFolder:
    """%LOCALAPPDATA% with PlenovarCloud/office-local.json and a key."""

    def __init__(self, token, office_local=True):
        self.root = tempfile.mkdtemp(prefix="plenovar-data-")
        app = os.path.join(self.root, "PlenovarCloud")
        os.makedirs(os.path.join(app, "secrets"))
        with open(os.path.join(app, "office-local.json"), "w") as handle:
            json.dump({"enabled": office_local}, handle)
        name = "connection.local.json" if office_local else "connection.json"
        with open(os.path.join(app, "secrets", name), "w") as handle:
            json.dump({"base_url": "http://127.0.0.1:8768", "read_only": False,
                       "auth": {"token": token}}, handle)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def read_json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as handle:
        return [json.loads(line) for line in handle if line.strip()]
