"""A temporary install folder holding a copy of the real binary."""
import os
import shutil
import subprocess
import tempfile


BINARY = os.environ.get("PLENOVAR_BINARY", "")
SOURCE_DIR = os.environ.get("PLENOVAR_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("PLENOVAR_BUILD_DIR", "")


class InstallFolder:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="plenovar-e2e-")
        self.binary = os.path.join(self.root, "plenovar-cloud")
        shutil.copy2(BINARY, self.binary)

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

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
