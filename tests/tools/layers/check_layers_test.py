#!/usr/bin/env python3
"""The layer checker: each rule on a tiny tree, the allow-list, library
cycles, and the real tree passing."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = sys.argv.pop(1)
ROOT = sys.argv.pop(1)


def run(root, allowed=None):
    args = [sys.executable, CHECKER, "--root", root]
    if allowed is not None:
        args += ["--allowed", allowed]
    p = subprocess.run(args, capture_output=True, text=True)
    return p.returncode, p.stderr


class Tree:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        os.makedirs(os.path.join(self.root, "tools"))

    def write(self, rel, text=""):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as fh:
            fh.write(textwrap.dedent(text))

    def check(self):
        return run(self.root)


# A header in each layer of interest, included by nothing yet.
HEADERS = [
    "app/core/money/decimal.h", "app/l10n/texts.h", "app/core/domain/enums.h",
    "app/app/router/route.h", "app/bootstrap/boot.h", "app/platform/compute/pool.h",
    "app/features/a/domain/a.h", "app/features/a/data/repo.h", "app/features/a/application/uc.h",
    "app/features/a/presentation/vm.h", "app/features/b/presentation/vm.h", "app/portfolio/application/coord.h",
]


class IncludeRules(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        for h in HEADERS:
            self.tree.write(h, "#pragma once\n")

    def tearDown(self):
        self.tree.dir.cleanup()

    def test_each_rule(self):
        # (including file, included path, the rule's words or None when allowed)
        cases = [
            ("app/core/x/x.cpp", "core/money/decimal.h", None),
            ("app/core/x/x.cpp", "l10n/texts.h", None),
            ("app/core/x/x.cpp", "platform/compute/pool.h", "core includes only core and l10n"),
            ("app/core/x/x.cpp", "features/a/domain/a.h", "core includes only core and l10n"),
            ("app/l10n/labels/l.h", "core/domain/enums.h", None),
            ("app/l10n/labels/l.h", "core/money/decimal.h", "l10n includes only l10n"),
            ("app/platform/compute/p.cpp", "features/a/domain/a.h", None),
            ("app/platform/compute/p.cpp", "features/a/data/repo.h", "platform includes only"),
            ("app/features/a/presentation/p.cpp", "app/router/route.h", "features never include the shell"),
            ("app/features/a/data/d.cpp", "bootstrap/boot.h", "features never include the shell"),
            ("app/features/a/domain/d.cpp", "features/a/data/repo.h", "domain never includes data"),
            ("app/features/a/data/d.cpp", "features/b/presentation/vm.h", "data and domain never include presentation"),
            ("app/features/a/data/d.cpp", "portfolio/application/coord.h", "data and domain never include presentation or application"),
            ("app/features/a/application/u.cpp", "features/a/presentation/vm.h", "application never includes presentation"),
            ("app/features/a/application/u.cpp", "features/a/data/repo.h", None),
            ("app/features/a/presentation/p.cpp", "features/b/presentation/vm.h", None),
            ("app/app/shell/s.cpp", "features/a/presentation/vm.h", None),
            ("app/app/shell/s.cpp", "bootstrap/boot.h", "the shell never includes bootstrap"),
            ("app/bootstrap/b.cpp", "app/router/route.h", None),
            # Relative to the including file, and a name not under app/ (generated).
            ("app/features/a/domain/d.cpp", "../data/repo.h", "domain never includes data"),
            ("app/core/x/x.cpp", "generated/schema.h", None),
        ]
        for src, inc, rule in cases:
            with self.subTest(src=src, inc=inc):
                self.tree.write(src, f'// a file\n#include <vector>\n#include "{inc}"\n')
                rc, err = self.tree.check()
                os.remove(os.path.join(self.tree.root, src))
                if rule is None:
                    self.assertEqual(rc, 0, err)
                else:
                    self.assertEqual(rc, 1)
                    self.assertIn(f"{src}:3: error: includes app/", err)
                    self.assertIn(rule, err)

    def test_allow_list(self):
        src = "app/features/a/data/d.cpp"
        self.tree.write(src, '#include "features/a/presentation/vm.h"\n')
        allowed = os.path.join(self.tree.root, "tools", "layers_allowed.txt")
        key = f"include {src} -> app/features/a/presentation/vm.h"
        with open(allowed, "w") as fh:
            fh.write(f"# comment\n{key}  # moves later\n")
        self.assertEqual(self.tree.check(), (0, ""))
        # A listed line needs its reason.
        with open(allowed, "w") as fh:
            fh.write(f"{key}\n")
        rc, err = self.tree.check()
        self.assertEqual(rc, 1)
        self.assertIn("needs a reason", err)
        # A listed violation that is gone must leave the list.
        with open(allowed, "w") as fh:
            fh.write(f"{key}  # moves later\n")
        os.remove(os.path.join(self.tree.root, src))
        rc, err = self.tree.check()
        self.assertEqual(rc, 1)
        self.assertIn("tools/layers_allowed.txt:1: error: no longer occurs", err)


class FeaturePairs(unittest.TestCase):
    """Two features may include each other only when one side reaches just
    the other's public face (application/ and domain/)."""

    def test_pair_by_what_each_side_reaches(self):
        # (what b's presentation includes of a, rule broken)
        cases = [
            ("features/a/data/repo.h", True),
            ("features/a/presentation/vm.h", True),
            ("features/a/application/uc.h", False),
            ("features/a/domain/a.h", False),
        ]
        for inc, broken in cases:
            with self.subTest(inc=inc):
                tree = Tree()
                for h in HEADERS:
                    tree.write(h, "#pragma once\n")
                tree.write("app/features/a/presentation/p.cpp", '#include "features/b/data/b.h"\n')
                tree.write("app/features/b/data/b.h", "#pragma once\n")
                tree.write("app/features/b/presentation/q.cpp", f'// b\n#include "{inc}"\n')
                rc, err = tree.check()
                if broken:
                    self.assertEqual(rc, 1)
                    self.assertIn("app/features/a/presentation/p.cpp:1: error: features a and b include each other", err)
                    self.assertIn(f"b includes app/{inc} (app/features/b/presentation/q.cpp:2)", err)
                else:
                    self.assertEqual((rc, err), (0, ""))
                # Listed, the pair passes; --pairs names both directions either way.
                with open(os.path.join(tree.root, "tools", "layers_allowed.txt"), "w") as fh:
                    fh.write("pair a b  # still to untangle\n")
                rc, err = tree.check()
                self.assertEqual(rc, 0 if broken else 1, err)
                listing = subprocess.run([sys.executable, CHECKER, "--root", tree.root, "--pairs"],
                                         capture_output=True, text=True).stdout
                self.assertIn("1 pairs of features include each other\na <-> b\n", listing)
                self.assertIn("a -> b/data (private): app/features/a/presentation/p.cpp:1", listing)
                self.assertIn(f"b -> a/{inc.split('/')[2]}", listing)
                tree.dir.cleanup()

    def test_one_way_is_no_pair(self):
        tree = Tree()
        tree.write("app/features/a/data/repo.h", "#pragma once\n")
        tree.write("app/features/b/data/b.cpp", '#include "features/a/data/repo.h"\n')
        self.assertEqual(tree.check(), (0, ""))
        tree.dir.cleanup()


class LibraryCycles(unittest.TestCase):
    def test_cycle_named_with_its_path(self):
        tree = Tree()
        tree.write("app/core/a/CMakeLists.txt", """\
            # cindral_library(commented DEPS cindral_c)
            cindral_library(cindral_a
              SOURCES a.h a.cpp
              DEPS cindral_b Qt6::Core)
            """)
        tree.write("app/core/b/CMakeLists.txt", "cindral_library(cindral_b SOURCES b.h PRIVATE_DEPS cindral_c)\n")
        tree.write("app/core/c/CMakeLists.txt", "cindral_library(cindral_c SOURCES c.h)\n")
        self.assertEqual(tree.check(), (0, ""))
        tree.write("app/core/c/CMakeLists.txt", "cindral_library(cindral_c SOURCES c.h DEPS cindral_a)\n")
        rc, err = tree.check()
        self.assertEqual(rc, 1)
        self.assertIn("app/core/a/CMakeLists.txt:2: error: library cycle of 3: "
                      "cindral_a -> cindral_b -> cindral_c -> cindral_a", err)
        tree.dir.cleanup()


class RealTree(unittest.TestCase):
    def test_passes(self):
        rc, err = run(ROOT)
        self.assertEqual(rc, 0, err)


if __name__ == "__main__":
    unittest.main()
