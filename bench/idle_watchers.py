"""CPU time of the two request-folder watchers in an idle program.

    xvfb-run -a python3 bench/idle_watchers.py [--seconds 60] [--rounds 3] BINARY [BINARY ...]

Starts the real binary with a data folder and an install folder that keep it
waiting in its runtime window, lets it settle, then reads the CPU time of
the watcher threads over the sample period: per thread from
/proc/<pid>/task/<tid>/schedstat (nanoseconds) and utime + stime (clock
ticks), and of the whole process from /proc/<pid>/stat. The watchers are the
threads that carry the process's own name and sleep in clock_nanosleep.
Three cases: the request folders missing, present and empty, and present
with a few unrelated files. Several binaries (say, before and after a
change) take turns within each round; the medians come last.

Beside each run, over the same period, a control: a small C program whose
two threads only sleep at the watchers' pace (0.5 s and 0.7 s). On a
virtual machine a wake-up alone can cost hundreds of microseconds, so what
the watchers' own work adds is the difference to the control.
Needs a display and a C compiler (cc); run it in a private network
namespace, as the program's update check reaches for a fixed port. Prints
figures, asserts nothing.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CLOCK_NANOSLEEP = {"x86_64": 230, "aarch64": 115}[platform.machine()]
TICKS = os.sysconf("SC_CLK_TCK")
SETTLE_SECONDS = 5
CASES = ("folders missing", "empty folders", "unrelated files")

CONTROL_SOURCE = r"""
#include <pthread.h>
#include <time.h>
static void* sleep_at(void* pause) {
  struct timespec t = {0, (long)pause};
  for (;;) nanosleep(&t, 0);
  return 0;
}
int main(void) {
  pthread_t a, b;
  pthread_create(&a, 0, sleep_at, (void*)500000000L);
  pthread_create(&b, 0, sleep_at, (void*)700000000L);
  pthread_join(a, 0);
  return 0;
}
"""


def read(path):
    with open(path) as handle:
        return handle.read()


def ticks(stat_text):
    fields = stat_text.rsplit(") ", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def other_threads(pid):
    return [tid for tid in map(int, os.listdir("/proc/%d/task" % pid)) if tid != pid]


def watcher_threads(pid):
    comm = read("/proc/%d/comm" % pid)
    found = []
    for tid in other_threads(pid):
        task = "/proc/%d/task/%d/" % (pid, tid)
        try:
            if read(task + "comm") == comm and int(read(task + "syscall").split()[0]) == CLOCK_NANOSLEEP:
                found.append(tid)
        except (OSError, ValueError):
            continue
    return found


def wait_for_watchers(pid):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        found = watcher_threads(pid)
        if len(found) == 2:
            return found
        time.sleep(0.5)
    raise SystemExit("did not find the two watcher threads")


def thread_times(pid, tids):
    """Nanoseconds (schedstat) and ticks (utime + stime) of these threads."""
    ns = 0
    tick_sum = 0
    for tid in tids:
        task = "/proc/%d/task/%d/" % (pid, tid)
        ns += int(read(task + "schedstat").split()[0])
        tick_sum += ticks(read(task + "stat"))
    return ns, tick_sum


def prepare_folders(root, case):
    install = os.path.join(root, "install")
    app = os.path.join(root, "data", "PlenovarCloud")
    os.makedirs(os.path.join(install, "kit"))
    open(os.path.join(install, "kit", "launcher.py"), "w").close()  # no runtime lock: it waits
    os.makedirs(app)
    if case != "folders missing":
        for name in ("screen-moves", "approvals"):
            os.makedirs(os.path.join(app, name))
            if case == "unrelated files":
                for other in ("notes.txt", "0123.result", "x.tmp"):
                    open(os.path.join(app, name, other), "w").close()
    return install, os.path.join(root, "data")


def measure(binary, control_binary, case, seconds):
    """Percent of a core: watchers (schedstat), watchers (ticks), control, process."""
    root = tempfile.mkdtemp(prefix="idle-watchers-")
    try:
        install, data = prepare_folders(root, case)
        shutil.copy2(binary, os.path.join(install, "plenovar-cloud"))
        env = dict(os.environ, LOCALAPPDATA=data)
        program = subprocess.Popen([os.path.join(install, "plenovar-cloud")], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        control = subprocess.Popen([control_binary])
        try:
            tids = wait_for_watchers(program.pid)
            time.sleep(SETTLE_SECONDS)
            control_tids = other_threads(control.pid)
            before = thread_times(program.pid, tids)
            control_before = thread_times(control.pid, control_tids)
            process_before = ticks(read("/proc/%d/stat" % program.pid))
            started = time.monotonic()
            time.sleep(seconds)
            after = thread_times(program.pid, tids)
            control_after = thread_times(control.pid, control_tids)
            process_after = ticks(read("/proc/%d/stat" % program.pid))
            elapsed = time.monotonic() - started
        finally:
            for child in (program, control):
                child.kill()
                child.wait()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    percent = lambda ns: ns / 1e9 / elapsed * 100
    return (percent(after[0] - before[0]), (after[1] - before[1]) / TICKS / elapsed * 100,
            percent(control_after[0] - control_before[0]),
            (process_after - process_before) / TICKS / elapsed * 100)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    binaries = [os.path.abspath(b) for b in args.binaries]

    work = tempfile.mkdtemp(prefix="idle-control-")
    control = os.path.join(work, "control")
    subprocess.run(["cc", "-O2", "-pthread", "-x", "c", "-", "-o", control], input=CONTROL_SOURCE,
                   text=True, check=True)
    figures = {}
    try:
        for round_number in range(1, args.rounds + 1):
            print("round %d, load average %s" % (round_number, read("/proc/loadavg").split()[0]))
            for case in CASES:
                for binary in binaries:
                    row = measure(binary, control, case, args.seconds)
                    figures.setdefault((case, binary), []).append(row)
                    print("  %-16s %-40s watchers %.4f %% (schedstat) %.3f %% (ticks) | bare wake-ups "
                          "%.4f %% | whole process %.3f %%" % ((case, binary) + row), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("medians, %% of a core over %.0f s:" % args.seconds)
    for (case, binary), rows in figures.items():
        watchers, tick_share, bare, process = (statistics.median(column) for column in zip(*rows))
        print("  %-16s %-40s watchers %.4f %% (ticks %.3f %%) | bare wake-ups %.4f %% | "
              "watchers minus bare %.4f %% | whole process %.3f %%" % (
                  case, binary, watchers, tick_share, bare, watchers - bare, process))


if __name__ == "__main__":
    main()
