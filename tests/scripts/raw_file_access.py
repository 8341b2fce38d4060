#!/usr/bin/env python3
"""Lists the places under the given source folder, outside its support/
folder, that open files without the shared helpers: C streams, C++ file
streams and the old whole-file reader. Exits 1 when there is any.

An outside file is read through fs::read_bounded or fs::read_capped
(support/fs.h: never blocking on a FIFO, regular files only, a size limit),
and written through fs::write_atomic or support/append.h (never through a
link). A descriptor is copied close-on-exec (fcntl F_DUPFD_CLOEXEC), never
with dup(), which leaves the copy open in any child started meanwhile: that
holds everywhere, support/ included. Comments and literals are blanked first,
so a comment may still name what it warns against.

    raw_file_access.py SRC_FOLDER
"""

import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from function_length import SOURCE_ENDINGS, blank  # noqa: E402

FORBIDDEN = [
    (re.compile(r"\bstd\s*::\s*(basic_)?[io]?fstream\b"), "a C++ file stream"),
    (re.compile(r"\b(std\s*::\s*)?f(re)?open(64)?\s*\("), "a C stream"),
    (re.compile(r"\bread_file\s*\("), "the unbounded whole-file reader"),
]
# Held in support/ as well.
EVERYWHERE = [
    (re.compile(r"(?<![\w.>])(::\s*)?dup\s*\("), "a descriptor copied without close-on-exec"),
]
EXEMPT = "support"
HELP = "read through fs::read_bounded/read_capped, write through fs::write_atomic or support/append.h"
HELP_EVERYWHERE = "copy it with fcntl(fd, F_DUPFD_CLOEXEC, 0)"


def findings(path, exempt=False):
    """(line, what) for each forbidden use in one source file; in an exempt
    one, only what is forbidden everywhere."""
    text = blank(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    for pattern, what in EVERYWHERE + ([] if exempt else FORBIDDEN):
        for match in pattern.finditer(text):
            found.append((text.count("\n", 0, match.start()) + 1, what))
    return sorted(found)


def scan(root):
    """(path, line, what) under `root`; in its support/ folder, only what
    is forbidden everywhere."""
    out = []
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        if path.suffix not in SOURCE_ENDINGS:
            continue
        out.extend((relative, line, what) for line, what in findings(path, relative.parts[0] == EXEMPT))
    return out


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    found = scan(root)
    everywhere = {what for _, what in EVERYWHERE}
    for relative, line, what in found:
        print(f"{root / relative}:{line}: {what}: {HELP_EVERYWHERE if what in everywhere else HELP}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
