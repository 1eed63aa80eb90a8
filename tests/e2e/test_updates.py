"""The update road with the real program against the stand-in update server
on localhost:18443: --check-for-updates shows the offered version, the
install button downloads with progress, "update-prepare" runs, the product
files are swapped and the program starts again as the new release; refused
packages and a refusing "update-prepare" leave the install as it was.

Packages are made by scripts/pack_update.py and signed with the test
build's minisign key, as a release is. The page texts are read through the
accessibility tree (accessibility.py)."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import accessibility
from harness import (BINARY, BUILD_DIR, FIXTURES, KEYS, PROGRAM_FILES, RUNTIME_ARCHIVE_PATH, RUNTIME_TITLE,
                     SOURCE_DIR, UPDATES_TITLE, DataFolder, RunningApp, UpdateServer, prepared_install, read_bytes,
                     runtime_lock_text, wait_for, zip_bytes)

RUNNING_VERSION = os.environ["PLENOVAR_VERSION"]  # the project's, whatever the release
MANIFEST_PATH = "/latest/linux/x86_64"
PACKAGE_PATH = "/releases/app/package.zip"
MOVED_PACKAGE_PATH = "/cdn-moved/package.zip"
NEW_RUNTIME_ID = "fedcba9876543210"
INSTALL_BUTTON = "更新して再起動"
DOWNLOAD_FAILED = "更新ファイルの取得・署名検証に失敗しました。更新は適用していません"


def make_package(stage, version, target=None):
    """The package and the base64 of its signature, made as a release makes them."""
    out = tempfile.mkdtemp(prefix="plenovar-package-")
    try:
        command = [os.path.join(SOURCE_DIR, "scripts", "pack_update.py"), "--stage", stage,
                   "--release-info", os.path.join(BUILD_DIR, "release.json"),
                   "--key", os.path.join(KEYS, "updater.key"), "--url", "https://localhost:18443/releases/app",
                   "--out", out, "--version", version]
        if target:
            command += ["--target", target]
        package = subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()
        with open(package, "rb") as handle:
            data = handle.read()
        name = os.path.basename(package)
        manifest_file = os.path.join(out, "latest", target or "linux", "x86_64")
        with open(manifest_file, encoding="utf-8") as handle:
            return data, json.load(handle)["signature"], name
    finally:
        shutil.rmtree(out)


def make_stage(program, module, kit_note, lock_text):
    """An install folder's product files: the program, its window module and a kit."""
    stage = tempfile.mkdtemp(prefix="plenovar-stage-")
    # The modes that `cmake --install` gives them.
    for name, data, mode in zip(PROGRAM_FILES, (program, module), (0o755, 0o644)):
        with open(os.path.join(stage, name), "wb") as handle:
            handle.write(data)
        os.chmod(os.path.join(stage, name), mode)
    shutil.copytree(os.path.join(FIXTURES, "kit"), os.path.join(stage, "kit"))
    with open(os.path.join(stage, "kit", "launcher.py"), "a", encoding="utf-8") as handle:
        handle.write("\n# %s\n" % kit_note)
    with open(os.path.join(stage, "kit", "runtime.lock.json"), "w", encoding="utf-8") as handle:
        handle.write(lock_text)
    return stage


def snapshot(root):
    """Every path below the folder with its kind, mode and digest; the
    stand-in kit's own log of its runs is not part of an install."""
    taken = {}
    for top, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(top, name)
            relative = os.path.relpath(path, root)
            if relative == "launcher-runs.jsonl":
                continue
            mode = os.lstat(path).st_mode
            digest = "" if name in folders else hashlib.sha256(read_bytes(path)).hexdigest()
            taken[relative] = (mode, digest)
    return taken


class Updates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bus = accessibility.SessionBus()
        cls.server = UpdateServer()
        # Trailing bytes leave the program and its module loadable and tell
        # the old and new releases apart.
        marker = b"\0plenovar e2e: the new release\0"
        cls.new_program = read_bytes(BINARY) + marker
        cls.new_module = read_bytes(os.path.join(os.path.dirname(BINARY), PROGRAM_FILES[1])) + marker
        cls.new_runtime = zip_bytes([("python/python.exe", read_bytes(os.path.join(FIXTURES, "runtime", "python.exe")),
                                      0o100755), ("browsers/", "")])
        cls.new_stage = make_stage(cls.new_program, cls.new_module, "the new release",
                                   runtime_lock_text(cls.new_runtime, NEW_RUNTIME_ID))
        # The refused packages need no real program: nothing of them is installed.
        cls.small_stage = make_stage(read_bytes("/bin/true"), b"a small module", "a small release",
                                     runtime_lock_text(b"x"))

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.bus.close()
        shutil.rmtree(cls.new_stage)
        shutil.rmtree(cls.small_stage)

    def setUp(self):
        self.server.files.clear()
        self.server.answers.clear()
        self.server.stalls.clear()
        self.server.release.clear()
        self.install = prepared_install()
        self.addCleanup(self.install.remove)
        self.data = DataFolder()
        self.addCleanup(self.data.remove)

    def offer(self, package, signature, version="0.4.0", url_path=PACKAGE_PATH):
        self.server.files[PACKAGE_PATH] = package
        self.server.files[MANIFEST_PATH] = json.dumps(
            {"version": version, "notes": "e2e の更新", "url": self.server.url(url_path),
             "signature": signature}).encode("utf-8")

    def start(self, *args, **env):
        app = RunningApp(self.install, self.data, *args, **env)
        self.addCleanup(app.stop)
        return app

    def wait_for_status(self, expected, timeout=60):
        """The status line once it matches (a text or a compiled pattern)."""
        def matches():
            text = accessibility.status_text(UPDATES_TITLE)
            if text is None:
                return None
            found = expected.fullmatch(text) if hasattr(expected, "fullmatch") else text == expected
            return text if found else None
        try:
            return wait_for(matches, timeout, "the status %r" % (expected,))
        except AssertionError:
            raise AssertionError("status %r, not %r" % (accessibility.status_text(UPDATES_TITLE), expected))

    def press_install(self):
        wait_for(lambda: accessibility.press(UPDATES_TITLE, INSTALL_BUTTON), 30, "the install button")

    def test_install_swaps_the_product_files_and_restarts_as_the_new_release(self):
        package, signature, _ = make_package(self.new_stage, "0.4.0")
        # The manifest names a CDN address that redirects to the package.
        self.offer(package, signature, url_path=MOVED_PACKAGE_PATH)
        self.server.answers[MOVED_PACKAGE_PATH] = (302, {"Location": self.server.url(PACKAGE_PATH)})
        self.server.stalls[PACKAGE_PATH] = len(package) // 2
        self.server.files[RUNTIME_ARCHIVE_PATH % NEW_RUNTIME_ID] = self.new_runtime
        runtime_before = snapshot(self.install.path("runtime"))

        app = self.start("--check-for-updates")
        self.wait_for_status("バージョン 0.4.0 に更新できます。\ne2e の更新")
        self.press_install()
        progress = self.wait_for_status(re.compile(r"ダウンロード中 (\d+)%"))
        self.assertLess(int(re.search(r"\d+", progress).group()), 100)
        self.server.release.set()

        # The process starts again in place as the new program.
        wait_for(lambda: read_bytes(self.install.binary) == self.new_program, 60, "the new program in place")
        wait_for(lambda: os.stat("/proc/%d/exe" % app.pid).st_ino == os.stat(self.install.binary).st_ino, 60,
                 "the process to run the new program")
        wait_for(lambda: accessibility.status_text(UPDATES_TITLE), 60, "the restarted program's window")
        self.assertIsNone(app.poll())
        # The window module was in place before the program's rename, and the
        # restarted program opened its window with it.
        self.assertEqual(read_bytes(self.install.path(PROGRAM_FILES[1])), self.new_module)
        self.assertIn(self.install.path(PROGRAM_FILES[1]), read_bytes("/proc/%d/maps" % app.pid).decode())
        self.assertIn("update-prepare", [run["word"] for run in self.install.launcher_runs()])
        self.assertEqual(snapshot(self.install.path("kit")), snapshot(os.path.join(self.new_stage, "kit")))
        self.assertEqual(snapshot(self.install.path("runtime")), runtime_before)
        self.assertEqual([name for name in os.listdir(self.install.root) if name.startswith("update.")], [])

        # The new kit names a new runtime: the next start prepares it.
        app.stop()
        self.start()
        wait_for(lambda: read_bytes(self.install.path("runtime", ".pack")) == NEW_RUNTIME_ID.encode(), 60,
                 "the new runtime")
        self.assertIn(RUNTIME_ARCHIVE_PATH % NEW_RUNTIME_ID, self.server.paths)

    def test_refused_packages_and_a_refusing_update_prepare_leave_the_install_as_it_was(self):
        package, signature, _ = make_package(self.small_stage, "0.4.0")
        tampered = bytearray(package)
        tampered[len(tampered) // 2] ^= 1
        refusal = {"PLENOVAR_FIXTURE_UPDATE_PREPARE_EXIT": "1",
                   "PLENOVAR_FIXTURE_UPDATE_PREPARE_OUTPUT": " 処理中のため更新できません\n"}
        cases = [
            ("a bad signature", bytes(tampered), signature, {}, DOWNLOAD_FAILED),
            ("a downgrade", *make_package(self.small_stage, "0.3.1")[:2], {}, DOWNLOAD_FAILED),
            ("a foreign target", *make_package(self.small_stage, "0.4.0", target="windows")[:2], {},
             DOWNLOAD_FAILED),
            ("an update-prepare refusal", package, signature, refusal, "処理中のため更新できません"),
        ]
        for what, served, served_signature, env, message in cases:
            with self.subTest(what):
                before = snapshot(self.install.root)
                self.offer(served, served_signature)
                app = self.start("--check-for-updates", **env)
                self.wait_for_status(re.compile(r"バージョン 0\.4\.0 に更新できます。\n.*", re.S))
                self.press_install()
                self.wait_for_status(message)
                self.assertEqual(snapshot(self.install.root), before)
                app.stop()

    def test_no_content_means_this_is_the_latest_version(self):
        self.server.answers[MANIFEST_PATH] = (204, {})
        self.start("--check-for-updates")
        self.wait_for_status("最新バージョンです（%s）" % RUNNING_VERSION)
        self.assertFalse(accessibility.press(UPDATES_TITLE, INSTALL_BUTTON))


if __name__ == "__main__":
    unittest.main()
