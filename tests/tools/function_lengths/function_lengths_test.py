#!/usr/bin/env python3
"""The function-length check: what counts as a function body and its
length, on small sources, and app/ within the limit."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1)
ROOT = sys.argv.pop(1)


def body(lines):
    return "".join(f"  x += {i};\n" for i in range(lines))


def check(source, limit=10):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "app", "a.cpp")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as fh:
            fh.write(source)
        p = subprocess.run([sys.executable, SCRIPT, "--root", root, "--limit", str(limit)],
                           capture_output=True, text=True)
        return p.returncode, p.stderr


class Lengths(unittest.TestCase):
    def test_counted_from_signature_to_closing_brace(self):
        # 1 signature line + 9 body lines + the closing brace = 11.
        rc, err = check("namespace a {\nint\nf(int x) {\n" + body(8) + "}\n}\n")
        self.assertEqual(rc, 1)
        self.assertIn("app/a.cpp:2: error: f is 11 lines (limit 10)", err)
        rc, err = check("int f(int x) {\n" + body(8) + "}\n")
        self.assertEqual((rc, err), (0, ""))

    def test_what_is_a_function(self):
        # (source, the error's words or None when nothing is over 10 lines)
        cases = [
            # Members defined in a class, a template class with a default argument.
            ("template <class T = int> struct S {\n  int g(int x) const noexcept {\n" + body(10) + "  }\n};\n",
             "g is 12 lines"),
            # A constructor with initializers in parentheses and braces.
            ("S::S(int v)\n    : a_(v), b_{v, 2} {\n" + body(10) + "}\n", "S::S is 13 lines"),
            # Lambdas and local classes count towards their function.
            ("void f() {\n  auto g = [] {\n" + body(5) + "  };\n  struct L { void h() {\n" + body(4) + "}};\n}\n",
             "f is 15 lines"),
            # Braces in comments and literals do not open blocks.
            ('void f() {\n  // {\n  const char* s = "{";\n  char c = \'}\';\n  auto r = R"x(}})x";\n}\n'
             "int g() {\n" + body(9) + "}\n", "g is 11 lines"),
            # Data in braces at namespace level is no function.
            ("constexpr int k[] = {\n" + "  1,\n" * 20 + "};\nstruct P { int a; } p = {\n" + "  1,\n" * 20 + "};\n",
             None),
            ('extern "C" {\nvoid f(int x) {\n' + body(10) + "}\n}\n", "f is 12 lines"),
        ]
        for source, words in cases:
            with self.subTest(source=source[:40]):
                rc, err = check(source)
                if words is None:
                    self.assertEqual((rc, err), (0, ""))
                else:
                    self.assertEqual(rc, 1)
                    self.assertIn(words, err)


class RealTree(unittest.TestCase):
    def test_app_keeps_within_400_lines(self):
        p = subprocess.run([sys.executable, SCRIPT, "--root", ROOT], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)


if __name__ == "__main__":
    unittest.main()
