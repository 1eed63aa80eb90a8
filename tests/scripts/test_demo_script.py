"""scripts/demo.sh without a display stops before it installs, builds or
removes anything: an earlier demo stays as it was."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("PLENOVAR_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")


class DemoScript(unittest.TestCase):
    def test_no_display_touches_nothing(self):
        tree = tempfile.mkdtemp(prefix="plenovar-demo-")
        self.addCleanup(shutil.rmtree, tree, True)
        os.makedirs(os.path.join(tree, "scripts"))
        shutil.copy2(os.path.join(SOURCE_DIR, "scripts", "demo.sh"), os.path.join(tree, "scripts"))
        # Stand-ins that would record being run.
        for step in ("setup.sh", "configure.sh"):
            with open(os.path.join(tree, "scripts", step), "w") as script:
                script.write("touch \"$(dirname \"$0\")/../ran-%s\"\n" % step)
        earlier = os.path.join(tree, "demo", "install", "launcher-runs.jsonl")
        os.makedirs(os.path.dirname(earlier))
        with open(earlier, "w") as handle:
            handle.write("{}\n")

        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run(["bash", os.path.join(tree, "scripts", "demo.sh")], env=env,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("No display", result.stderr)
        self.assertTrue(os.path.exists(earlier), "the earlier demo must stay")
        self.assertEqual(sorted(os.listdir(tree)), ["demo", "scripts"], "nothing was set up or built")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
