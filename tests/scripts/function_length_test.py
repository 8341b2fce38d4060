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
    def found(self, source, name="t.cpp"):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / name
            path.write_text(source)
            return [(first, name, count) for first, name, count in function_length.long_functions(path, 80)]

    def found_in_script(self, source):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "t.mjs"
            path.write_text(source)
            return function_length.long_script_functions(path, 80)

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

    def test_script_cases(self):
        body = lines(79)
        cases = [
            ("a function of 80 lines passes", f"function f() {{\n{lines(78)}\n}}\n", []),
            ("a function of 81 lines is named", f"export async function f(a) {{\n{body}\n}}\n", [(1, "f", 81)]),
            (
                "a destructured parameter's braces belong to the signature",
                f"export function make({{ max = 1 }} = {{}}) {{\n{body}\n}}\n",
                [(1, "make", 81)],
            ),
            ("an arrow counts", f"const g = (a) => {{\n{body}\n}};\n", [(1, "g", 81)]),
            ("a method counts", f"class C {{\n  async run(x) {{\n{body}\n  }}\n}}\n", [(2, "run", 81)]),
            ("an object's method counts", f"export default {{\n  a: 1,\n  run() {{\n{body}\n  }},\n}};\n", [(3, "run", 81)]),
            ("a table is no function", f"const k = {{\n{lines(90)}\n}};\n", []),
            ("closures count inside their function", f"function f() {{\n  const g = () => {{\n{lines(77)}\n  }};\n}}\n", [(1, "f", 81)]),
            ("a script wrapped in a function run at once is no function", f"(function (V) {{\n{lines(90)}\n}})(x);\n", []),
            (
                "braces in template texts, their holes, regular expressions and comments do not mislead it",
                f"function h(s) {{\n  const t = `}}${{ {{ a: 1 }}.a }}`; // }}\n  const r = /[}}]\\}}/g;\n{lines(77)}\n}}\n",
                [(1, "h", 81)],
            ),
            ("a division is no regular expression", f"function d(a) {{\n  const x = a / 2; if (x) {{\n    x;\n  }}\n{lines(76)}\n}}\n", [(1, "d", 81)]),
        ]
        for title, source, expected in cases:
            with self.subTest(title):
                self.assertEqual(self.found_in_script(source), expected)

    def test_tests_and_vendored_code_are_not_measured(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for relative in ("a.mjs", "a.test.mjs", "vendor/b.js", "x/node_modules/c.js", "d.cpp", "e.txt"):
                (root / relative).parent.mkdir(parents=True, exist_ok=True)
                (root / relative).write_text("")
            measured = sorted(str(path.relative_to(root)) for path, _ in function_length.sources(root))
            self.assertEqual(measured, ["a.mjs", "d.cpp"])


if __name__ == "__main__":
    unittest.main()
