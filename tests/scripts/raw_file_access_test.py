"""The raw file access check: what it finds, and where it does not look."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import raw_file_access  # noqa: E402


class RawFileAccessTest(unittest.TestCase):
    def scanned(self, relative, source):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / relative
            path.parent.mkdir(parents=True)
            path.write_text(source)
            return [(str(rel), line, what) for rel, line, what in raw_file_access.scan(pathlib.Path(folder))]

    def test_cases(self):
        stream = "a C++ file stream"
        dup = "a descriptor copied without close-on-exec"
        cases = [
            ("an input stream", "m/a.cpp", "int f() {\n  std::ifstream in(p);\n}\n", [("m/a.cpp", 2, stream)]),
            ("an output stream in a header", "m/a.h", "std::ofstream out;\n", [("m/a.h", 1, stream)]),
            ("a two-way stream", "m/a.cpp", "std :: fstream f;\n", [("m/a.cpp", 1, stream)]),
            ("a C stream", "m/a.cpp", "auto* f = fopen(p, \"r\");\n", [("m/a.cpp", 1, "a C stream")]),
            ("the old reader", "m/a.cpp", "auto t = fs::read_file(p);\n",
             [("m/a.cpp", 1, "the unbounded whole-file reader")]),
            ("comments and literals", "m/a.cpp", "// std::ifstream\nconst char* s = \"fopen(\";\n", []),
            ("the bounded reader and other names", "m/a.cpp", "fs::read_capped(p, 1);\nread_file_list();\n", []),
            ("support itself", "support/fs.cpp", "std::ifstream in(p);\n", []),
            ("a plain copy of a descriptor, in support too", "support/fs.cpp", "int a = ::dup(fd);\nFd b(dup (fd));\n",
             [("support/fs.cpp", 1, dup), ("support/fs.cpp", 2, dup)]),
            ("copies that close on exec, and other names", "m/a.cpp",
             "::fcntl(fd, F_DUPFD_CLOEXEC, 0);\n::dup2(a, 1);\nx.dup(1);\nmy_dup(1);\n", []),
        ]
        for title, relative, source, expected in cases:
            with self.subTest(title):
                self.assertEqual(self.scanned(relative, source), expected)


if __name__ == "__main__":
    unittest.main()
