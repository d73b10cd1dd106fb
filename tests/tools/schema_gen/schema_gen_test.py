#!/usr/bin/env python3
"""The schema generator's file_order: the named columns in the file's order,
an unknown or repeated name refused before anything is written."""

import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = sys.argv.pop(1)

TABLE = """\
table = "note_records"
definition = "NoteRecordsTable"
row = "NoteRecord"
companion = "NoteRecordsCompanion"
since = 1
primary_key = ["id"]
{file_order}
columns = [
  {{ name = "id", kind = "text" }},
  {{ name = "title", kind = "text" }},
  {{ name = "body_text", kind = "text", null = true }},
  {{ name = "created_at", kind = "datetime" }},
]
"""


def generate(file_order):
    """Runs the generator over a folder of one table; returns its exit code,
    its errors and the table's header (None when none was written)."""
    with tempfile.TemporaryDirectory() as root:
        tables = os.path.join(root, "tables")
        out = os.path.join(root, "out")
        os.makedirs(tables)
        with open(os.path.join(tables, "schema.toml"), "w") as fh:
            fh.write('version = 1\ntables = ["note_records"]\n')
        line = "" if file_order is None else "file_order = [" + ", ".join(f'"{n}"' for n in file_order) + "]"
        with open(os.path.join(tables, "note_records.toml"), "w") as fh:
            fh.write(TABLE.format(file_order=line))
        p = subprocess.run([sys.executable, GENERATOR, "--tables", tables, "--out", out],
                           capture_output=True, text=True)
        header = os.path.join(out, "tables", "note_records.h")
        text = None
        if os.path.exists(header):
            with open(header) as fh:
                text = fh.read()
        return p.returncode, p.stderr, text


def file_order_line(header):
    for line in header.splitlines():
        if "kFileOrder[]" in line:
            return line.strip()
    return None


class FileOrder(unittest.TestCase):
    def test_names_in_the_files_order(self):
        rc, err, header = generate(["created_at", "id", "body_text"])
        self.assertEqual(rc, 0, err)
        self.assertEqual(
            file_order_line(header),
            'static constexpr std::string_view kFileOrder[] = {std::string_view("createdAt"), '
            'std::string_view("id"), std::string_view("bodyText")};')

    def test_without_file_order_the_row_has_none(self):
        rc, err, header = generate(None)
        self.assertEqual(rc, 0, err)
        self.assertIsNone(file_order_line(header))

    def test_refused_names(self):
        # (file_order, the error's words)
        cases = [
            (["id", "subject"], "file_order names unknown column subject"),
            # The SQL name is the one to give, not the field's.
            (["id", "bodyText"], "file_order names unknown column bodyText"),
            (["id", "title", "id"], "file_order names id twice"),
            (["title", "title"], "file_order names title twice"),
        ]
        for order, words in cases:
            with self.subTest(order=order):
                rc, err, header = generate(order)
                self.assertEqual(rc, 1)
                self.assertIn(f"note_records: {words}", err)
                self.assertIsNone(header, "nothing is written for a refused table")


if __name__ == "__main__":
    unittest.main()
