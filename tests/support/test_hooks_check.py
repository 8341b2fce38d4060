"""Test hooks stay inside the hook module.

  test_hooks_check.py <source root> <object>...

Fails when a file the program is built from or carries (src/, tools/,
resources/, frontend/src/) names a TARVO_TEST_ variable outside the hook
table, when the TARVO_TEST_HOOKS switch is used outside the hook module, or
when one of the objects (the hook module compiled without test hooks) holds
a variable's name.
"""
import pathlib
import re
import sys

NAME = re.compile(r"TARVO_TEST_[A-Z0-9_]+")
SWITCH = "TARVO_TEST_HOOKS"
TABLE = "src/support/test_hook_names.h"
HOOK_MODULE = {"src/support/test_hooks.h", "src/support/test_hooks.cpp", "src/support/CMakeLists.txt"}
FOLDERS = ["src", "tools", "resources", "frontend/src"]
SKIPPED_PARTS = {"node_modules", "dist", "__pycache__"}
TEXT_SUFFIXES = {".cpp", ".h", ".c", ".cmake", ".txt", ".mjs", ".js", ".cjs", ".ts", ".tsx", ".json", ".py", ".sh"}


def sources(root):
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if SKIPPED_PARTS.intersection(path.parts) or not path.is_file():
                continue
            if path.suffix in TEXT_SUFFIXES or path.name == "CMakeLists.txt":
                yield path


def misplaced(root):
    found = []
    for path in sources(root):
        rel = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            for name in NAME.findall(line):
                allowed = HOOK_MODULE if name == SWITCH else {TABLE}
                if rel not in allowed:
                    found.append(f"{rel}:{number}: {name}")
    return found


def main(argv):
    root = pathlib.Path(argv[1])
    problems = misplaced(root)
    for obj in argv[2:]:
        if b"TARVO_TEST_" in pathlib.Path(obj).read_bytes():
            problems.append(f"{obj}: a build without test hooks holds a variable's name")
    for problem in problems:
        print(problem)
    if problems:
        print("Read test variables through support/test_hooks.h, with the name in " + TABLE + ".")
        return 1
    print("test hooks: every variable is read through the hook module")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
