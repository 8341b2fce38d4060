"""Checks the carried skill pack: every table parses and both optional
search scripts run on them. The scripts run from a copy of the pack, so
nothing (no bytecode cache) is ever written into the carried folder."""
import csv
import importlib.util
import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

PACK = Path(__file__).resolve().parents[3] / "resources" / "skills" / "hadro-dev-team"
DESIGN = "02-ui-ux-design"


class CarriedPackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.copy = Path(cls.tmp.name) / "pack"
        shutil.copytree(PACK, cls.copy)
        cls.data = cls.copy / DESIGN / "data"
        cls.scripts = cls.copy / DESIGN / "scripts"

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_script(self, name, *args):
        return subprocess.run([sys.executable, "-B", str(self.scripts / name), *args],
                              capture_output=True, text=True, timeout=60)

    def test_layout(self):
        files = [p for p in PACK.rglob("*") if p.is_file()]
        self.assertEqual(len(files), 73)
        manifest = json.loads((PACK / "tarvo-skill-pack.json").read_text(encoding="utf-8"))
        self.assertEqual(manifest["id"], "hadro-dev-team-quality")
        self.assertEqual(len(manifest["skillFolders"]), 18)
        for folder in manifest["skillFolders"]:
            text = (PACK / folder / "SKILL.md").read_text(encoding="utf-8")
            self.assertIn("\nname: " + folder.split("-", 1)[1] + "\n", text)

    def test_every_table_parses(self):
        tables = sorted(p for p in self.data.rglob("*") if p.is_file())
        self.assertEqual(len(tables), 37)
        self.assertEqual(len(list((self.data / "stacks").iterdir())), 22)
        for path in tables:
            with self.subTest(table=path.name):
                if path.suffix == ".json":
                    json.loads(path.read_text(encoding="utf-8"))
                else:
                    self.assertEqual(path.suffix, ".csv")
                    with path.open(encoding="utf-8", newline="") as f:
                        rows = list(csv.reader(f))
                    self.assertGreater(len(rows), 1)
                    self.assertTrue(all(len(row) == len(rows[0]) for row in rows))

    def test_search_finds_rows_in_tables(self):
        done = self.run_script("search.py", "inter")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("fonts.csv: ", done.stdout)
        self.assertIn("typography.csv: ", done.stdout)
        self.assertEqual(self.run_script("search.py").returncode, 2)

    def test_stack_notes_reads_every_stack(self):
        done = self.run_script("stack_notes.py", "react")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("componentes: ", done.stdout)
        self.assertEqual(self.run_script("stack_notes.py", "cobol").returncode, 1)
        spec = importlib.util.spec_from_file_location("stack_notes", self.scripts / "stack_notes.py")
        module = importlib.util.module_from_spec(spec)
        sys.dont_write_bytecode = True
        spec.loader.exec_module(module)
        for path in sorted((self.data / "stacks").glob("*.csv")):
            with self.subTest(stack=path.stem):
                self.assertEqual([row["tema"] for row in module.notes(path.stem, self.data / "stacks")][0],
                                 "componentes")


if __name__ == "__main__":
    unittest.main()
