"""The check that a function copied into several files stays one function."""

import contextlib
import io
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import same_function  # noqa: E402

FUNCTION = "/** Doubles. @param {number} n */\nfunction twice(n) {\n  return n * 2;\n}\n"


class SameFunctionTest(unittest.TestCase):
    def check(self, first, other):
        with tempfile.TemporaryDirectory() as folder:
            paths = [pathlib.Path(folder) / "a.mjs", pathlib.Path(folder) / "b.mjs"]
            paths[0].write_text(first)
            paths[1].write_text(other)
            with contextlib.redirect_stdout(io.StringIO()):
                return same_function.main(["same_function.py", "twice", *map(str, paths)])

    def test_cases(self):
        cases = [
            ("the same function amid other code", "import x from 'y';\n\n" + FUNCTION + "\nconst z = 1;\n", 0),
            ("a comment above a blank line is not the function's", "// other\n\n" + FUNCTION, 0),
            ("exported in one file only", FUNCTION.replace("function", "export function"), 1),
            ("a changed body", FUNCTION.replace("* 2", "+ n"), 1),
            ("a changed doc comment", FUNCTION.replace("Doubles", "Twice"), 1),
            ("a code line after the body is not the function's", FUNCTION + "twice(1);\n", 0),
            ("no such function", "function thrice(n) {\n  return n * 3;\n}\n", 2),
            ("a nested namesake is not it", "class A {\n  twice(n) {\n    return n * 2;\n  }\n}\n", 2),
        ]
        for title, other, expected in cases:
            with self.subTest(title):
                self.assertEqual(self.check(FUNCTION, other), expected)


if __name__ == "__main__":
    unittest.main()
