#!/usr/bin/env python3
"""Fails when a source file includes from a folder its layer may not use.

main wires the features together; each feature uses the app core, the shell
and the platform layer, and nothing else; the app core uses the shell and the
platform; the shell uses the platform; no file outside the shell's GTK
backend names it (the program asks shell/backend.h, which loads it as a module).
Inside the platform layer each role folder uses only the roles below it: text
and tasks stand alone, fs rests on text, process, crypto, archive and net on
fs, and the updater on all of them.
"""
import pathlib
import re
import sys

SRC = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
FEATURES = {"actions", "ai", "approvals", "cloud", "runtime", "updates"}
BASE = {"platform"}
ALLOWED = {
    "platform": BASE,
    "shell": BASE | {"shell"},
    "app": BASE | {"shell", "app"},
    "main": BASE | {"shell", "app", "main"} | FEATURES,
}
PLATFORM_ROLES = {
    "text": set(),
    "tasks": set(),
    "fs": {"text"},
    "process": {"text", "fs"},
    "crypto": {"text", "fs"},
    "archive": {"text", "fs", "tasks"},
    "net": {"text", "fs", "tasks"},
    "updater": {"text", "tasks", "fs", "process", "crypto", "archive", "net"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def allowed_for(top):
    if top in FEATURES:
        return BASE | {"shell", "app", top}
    return ALLOWED[top]


def platform_role_allows(parts, included):
    """Whether a file of the platform layer may include this platform header."""
    target = included.split("/")
    if target[0] != "platform" or len(target) < 3 or len(parts) < 3:
        return True  # platform/result.h, or a file at the layer's top
    role, used = parts[1], target[1]
    if role not in PLATFORM_ROLES:
        return False
    return used == role or used in PLATFORM_ROLES[role]


def main():
    faults = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        parts = path.relative_to(SRC).parts
        top = parts[0]
        if top not in ALLOWED and top not in FEATURES:
            faults.append(f"{path}: a file outside every layer")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if "/" not in included:
                continue  # generated headers of the build folder
            folder = included.split("/")[0]
            if folder not in allowed_for(top):
                faults.append(f"{path}: includes {included}")
            elif top == "platform" and not platform_role_allows(parts, included):
                faults.append(f"{path}: includes {included}, a platform role above its own")
            elif included.startswith("shell/gtk/") and parts[:2] != ("shell", "gtk"):
                faults.append(f"{path}: names the GTK backend ({included})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
