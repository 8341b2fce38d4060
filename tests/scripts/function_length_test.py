"""The function-length check: what it counts as a function and from where."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import function_length  # noqa: E402


def lines(count):
    return "\n".join(f"  x += {i};" for i in range(count))


class FunctionLengthTest(unittest.TestCase):
    def found(self, source):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "t.cpp"
            path.write_text(source)
            return [(first, name, count) for first, name, count in function_length.long_functions(path, 80)]

    def test_cases(self):
        cases = [
            ("a function of 80 lines passes", f"int f() {{\n{lines(78)}\n}}\n", []),
            ("a function of 81 lines is named", f"namespace a {{\nint f() {{\n{lines(79)}\n}}\n}}\n", [(2, "f", 81)]),
            ("a table is no function", f"constexpr int k[] = {{\n{lines(90)}\n}};\n", []),
            (
                "a constructor counts from its signature, braced members included",
                f"struct S {{\n S(int v)\n : v_{{v}}, w_(v) {{\n{lines(79)}\n }}\n int v_{{0}};\n}};\n",
                [(2, "S", 82)],
            ),
            (
                "a template's default and braces in literals and comments do not mislead it",
                f'template <class T, class = void>\nint g(T) {{\n  const char* s = "}}"; // }}\n'
                f'  auto r = R"x(}})x";\n  auto l = [] {{\n{lines(75)}\n  }};\n  return \'}}\';\n}}\n',
                [(1, "g", 83)],
            ),
        ]
        for title, source, expected in cases:
            with self.subTest(title):
                self.assertEqual(self.found(source), expected)


if __name__ == "__main__":
    unittest.main()
