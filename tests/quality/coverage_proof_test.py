"""The carried coverage proof over the fake crapper package, a case per step."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
SCRIPT = (SOURCE / "resources" / "quality" / "coverage_proof.py").read_text()
PYLIB = SOURCE / "tests" / "fixtures" / "quality" / "pylib"

FUNCTION = {"path": "a.py", "name": "f", "start_line": 3, "end_line": 6}


class CoverageProof(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = Path(self.dir.name)
        (self.root / "a.py").write_text("def f():\n    pass\n")

    def tearDown(self):
        self.dir.cleanup()

    def run_proof(self, plan):
        (self.root / "fake-crapper.json").write_text(json.dumps(plan))
        env = dict(os.environ, PYTHONPATH=str(PYLIB))
        done = subprocess.run([sys.executable, "-c", SCRIPT], cwd=self.root, env=env, timeout=60)
        proof = self.root / ".tarvo-coverage-proof"
        return done.returncode, proof.read_bytes() if proof.exists() else None

    def covered(self, **extra):
        plan = {"files": ["a.py"], "functions": {"a.py": [FUNCTION]}, "percent": {"f": 50.0},
                "html": {"a.py": [{"line": 4}]}}
        plan.update(extra)
        return plan

    def test_step1_a_failed_crapper_run_is_the_exit_code(self):
        self.assertEqual(self.run_proof(self.covered(run=4)), (4, None))
        log = (self.root / "fake-crapper.log").read_text()
        self.assertEqual(log, "run --use-existing-coverage\n")

    def test_step2_3_files_selected_and_bound_by_relative_path(self):
        self.assertEqual(self.run_proof(self.covered()), (0, b"verified"))
        log = (self.root / "fake-crapper.log").read_text().splitlines()
        self.assertEqual(log[1], "select --use-existing-coverage")
        self.assertEqual(log[2], "load " + str(self.root.resolve()))
        self.assertEqual(log[3], "bind a.py")

    def test_step4_a_function_without_percent_gives_no_proof(self):
        self.assertEqual(self.run_proof(self.covered(percent={})), (0, None))

    def test_step4_go_needs_a_segment_with_statements_over_the_function(self):
        go = dict(FUNCTION, path="a.go")
        (self.root / "a.go").write_text("package a\n")
        plan = {"files": ["a.go"], "languages": {"a.go": "go"}, "functions": {"a.go": [go]}, "percent": {"f": 1}}
        cases = [([], None), ([[7, 9, 1, 0]], None), ([[1, 2, 1, 0]], None), ([[1, 3, 0, 0]], None),
                 ([[6, 9, 2, 0]], b"verified"), ([[1, 3, 1, 0]], b"verified")]
        for segments, expected in cases:
            (self.root / ".tarvo-coverage-proof").unlink(missing_ok=True)
            self.assertEqual(self.run_proof(dict(plan, go={"a.go": segments})), (0, expected), segments)

    def test_step4_lines_or_branches_within_the_function(self):
        cases = [({"html": {"a.py": [{"line": 9}]}}, None),
                 ({"html": {}, "lcov": {"a.py": [{"line": 6}]}}, b"verified"),
                 ({"html": {}}, None),
                 ({"html": {"a.py": [{"line": 1, "branches": {"3": [1]}}]}}, b"verified"),
                 ({"html": {"a.py": [{"line": 1, "branches": {"7": [1]}}]}}, None)]
        for extra, expected in cases:
            (self.root / ".tarvo-coverage-proof").unlink(missing_ok=True)
            self.assertEqual(self.run_proof(self.covered(**extra)), (0, expected), extra)

    def test_step4_java_is_not_checked_for_lines(self):
        plan = self.covered(html={}, languages={"a.py": "java"})
        self.assertEqual(self.run_proof(plan), (0, b"verified"))

    def test_step5_no_function_no_proof(self):
        self.assertEqual(self.run_proof(self.covered(functions={})), (0, None))


if __name__ == "__main__":
    unittest.main()
