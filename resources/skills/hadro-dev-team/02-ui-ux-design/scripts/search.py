#!/usr/bin/env python3
"""Busca um termo em todas as tabelas CSV e JSON de data/ (opcional; uso manual)."""
import csv
import json
import sys
from pathlib import Path

DATA = Path(__file__).resolve().parent.parent / "data"


def rows(path):
    if path.suffix == ".csv":
        with path.open(encoding="utf-8", newline="") as f:
            yield from csv.DictReader(f)
    else:
        with path.open(encoding="utf-8") as f:
            value = json.load(f)
        items = value.items() if isinstance(value, dict) else enumerate(value)
        for key, item in items:
            yield {"chave": str(key), "valor": json.dumps(item, ensure_ascii=False)}


def search(term, data=DATA):
    term = term.casefold()
    found = []
    for path in sorted(data.rglob("*")):
        if path.suffix not in (".csv", ".json"):
            continue
        for row in rows(path):
            if any(term in str(v).casefold() for v in row.values()):
                found.append((path.relative_to(data).as_posix(), row))
    return found


def main(argv):
    if len(argv) != 2:
        print("uso: search.py TERMO", file=sys.stderr)
        return 2
    for where, row in search(argv[1]):
        print(where + ": " + "; ".join("%s=%s" % kv for kv in row.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
