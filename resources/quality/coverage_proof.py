# Runs crapper on existing coverage data, then proves that every function of
# every file crapper selected has coverage data of its own. Only when all of
# them do is the proof file written, so a CRAP score is shown only over
# functions that were really measured. Standard library only.
import sys
from pathlib import Path

ARGS = ["--use-existing-coverage"]
PROOF = ".tarvo-coverage-proof"


def _field(record, name):
    if isinstance(record, dict):
        return record.get(name)
    return getattr(record, name, None)


def _records(found):
    # Either line-number keyed records or a sequence of records with a line.
    if isinstance(found, dict):
        return [(line, record) for line, record in found.items()]
    return [(_field(record, "line"), record) for record in found]


def _covers(found, start, end):
    for line, record in _records(found):
        if isinstance(line, int) and start <= line <= end:
            return True
        branches = _field(record, "branches") or {}
        if any(isinstance(key, int) and start <= key <= end for key in branches):
            return True
    return False


def _go_covered(bundle, function):
    segments = bundle._go_segments(function.path) or []
    return any(seg[0] <= function.end_line and seg[1] >= function.start_line and seg[2] > 0 for seg in segments)


def _lines_covered(bundle, function):
    found = bundle._html_lines(function.path) or bundle._lcov_lines(function.path)
    if not found:
        return False
    return _covers(found, function.start_line, function.end_line)


def _relative(path, root):
    return Path(path).resolve().relative_to(root).as_posix()


def main():
    import crapper.cli
    import crapper.coverage
    import crapper.discover
    import crapper.languages

    code = crapper.cli.run(list(ARGS))
    if code:
        return code
    root = Path.cwd().resolve()
    files = list(crapper.cli.select_files(crapper.cli.parse_args(list(ARGS))))
    bundle = crapper.coverage.load_bundle(root)
    bundle.bind_sources([_relative(f, root) for f in files])
    counted = 0
    for f in files:
        relative = _relative(f, root)
        language = crapper.discover.language_of(Path(f))
        text = Path(f).read_bytes().decode("utf-8", errors="replace")
        for function in crapper.languages.functions_in_file(language, text, relative, str(root)):
            counted += 1
            if bundle.percent_for(function) is None:
                return 0
            if language == "go" and not _go_covered(bundle, function):
                return 0
            if language not in ("java", "go") and not _lines_covered(bundle, function):
                return 0
    if counted:
        (root / PROOF).write_text("verified", encoding="utf-8")
    return 0


sys.exit(main())
