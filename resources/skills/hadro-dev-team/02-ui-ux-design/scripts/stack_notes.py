#!/usr/bin/env python3
"""Mostra as notas de uma tecnologia de interface de data/stacks/ (opcional; uso manual)."""
import csv
import sys
from pathlib import Path

STACKS = Path(__file__).resolve().parent.parent / "data" / "stacks"


def notes(stack, stacks=STACKS):
    path = stacks / (stack + ".csv")
    if not path.is_file():
        raise FileNotFoundError(stack)
    with path.open(encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def main(argv):
    if len(argv) != 2:
        print("uso: stack_notes.py TECNOLOGIA", file=sys.stderr)
        print("disponíveis: " + ", ".join(sorted(p.stem for p in STACKS.glob("*.csv"))), file=sys.stderr)
        return 2
    try:
        for row in notes(argv[1]):
            print(row["tema"] + ": " + row["nota"])
    except FileNotFoundError:
        print("tecnologia desconhecida: " + argv[1], file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
