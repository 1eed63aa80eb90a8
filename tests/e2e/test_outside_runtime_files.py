"""The runtime's files in the install folder with the real binary, when
another program leaves the worst under their names: a FIFO, a link to
/dev/zero, a link that leads nowhere, a folder, a 1 GB sparse file, JSON
nested 20,000 deep or bytes that are no UTF-8. Either makes the runtime not
ready, so each start opens the runtime window with the memory it always
takes, and closing it ends the program. Prints the time to the window and
the peak memory of each case."""
import unittest

from harness import RUNTIME_TITLE
from outside_entries import KINDS, ProgramStarts, figure


class OutsideRuntimeFiles(ProgramStarts):
    def test_the_runtime_lock_and_marker(self):
        # Either makes the runtime not ready: the runtime window opens.
        for name in ("kit/runtime.lock.json", "runtime/.pack"):
            for kind in KINDS:
                with self.subTest(name=name, kind=kind):
                    app, window, seconds, through = self.run_case(
                        kind, lambda install, data: install.path(*name.split("/")), RUNTIME_TITLE)
                    figure("%s as %s (start to the window)" % (kind, name), seconds, app.pid)
                    self.end(app, window, through, kind)


if __name__ == "__main__":
    unittest.main()
