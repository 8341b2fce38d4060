#!/usr/bin/env python3
"""Exits 1, naming them, when any of the given files differs from the first.

For a module that each carried package holds a copy of, because each
package is written out on its own: the copies stay one module.

    same_files.py FIRST OTHER...
"""

import pathlib
import sys


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    first = pathlib.Path(argv[1]).read_bytes()
    differ = [name for name in argv[2:] if pathlib.Path(name).read_bytes() != first]
    for name in differ:
        print(f"{name} differs from {argv[1]}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
