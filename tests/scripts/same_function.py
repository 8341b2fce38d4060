#!/usr/bin/env python3
"""Exits 1, naming them, when function NAME in any of the given files differs
from the one in the first (its doc comment included); 2 when a file holds no
top-level function NAME.

For a function that carried packages each hold, where one of the files runs
alone and imports nothing of its package: the copies stay one function.

    same_function.py NAME FIRST OTHER...
"""

import pathlib
import re
import sys


def function_text(path, name):
    """The top-level function `name` with the comment just above it, or None."""
    lines = pathlib.Path(path).read_text(encoding="utf-8").split("\n")
    head = re.compile(r"^(export )?(async )?function\*? " + re.escape(name) + r"\(")
    start = next((i for i, line in enumerate(lines) if head.match(line)), None)
    if start is None:
        return None
    end = next((i for i in range(start, len(lines)) if lines[i] == "}"), None)
    if end is None:
        return None
    while start > 0 and re.match(r"^(/\*\*| \*|//)", lines[start - 1]):
        start -= 1
    return "\n".join(lines[start : end + 1])


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    name, first, others = argv[1], argv[2], argv[3:]
    texts = {path: function_text(path, name) for path in [first, *others]}
    missing = [path for path, text in texts.items() if text is None]
    for path in missing:
        print(f"{path} holds no function {name}")
    if missing:
        return 2
    differ = [path for path in others if texts[path] != texts[first]]
    for path in differ:
        print(f"{name} in {path} differs from {name} in {first}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
