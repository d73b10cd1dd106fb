#!/usr/bin/env python3
"""Reports the C++ functions of app/ longer than a limit (400 lines by
default), counted from the first line of the signature to the closing brace.

  tools/function_lengths.py [--root DIR] [--limit N] [--top N] [paths...]

Exit 1 when a function is over the limit (each printed as
"path:line: error: name is N lines (limit L)"), 0 otherwise. With --top the
N longest functions are listed too.

A brace scanner, not a parser: comments, string, character and raw string
literals are blanked first; a block is a function body when it opens, at
namespace or class level, right after a closing parenthesis (with its
qualifiers, a trailing return type or a constructor's initializers). Lambdas
and local classes count towards the function they sit in. Standard library
only.
"""

from __future__ import annotations

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
TYPE_KEYWORDS = re.compile(r"(^|[^\w])(class|struct|union|enum|namespace)([^\w]|$)")
EXTERN_C = re.compile(r'extern\s+"\s*"\s*$')  # the "C" blanked
# What may stand between a parameter list's ")" and the body.
QUALIFIERS = re.compile(
    r"\)\s*(?:const|volatile|noexcept(?:\s*\([^()]*\))?|override|final|mutable|&&|&|\s)*"
    r"(?:->\s*[\w:<>,\s*&]+)?\s*(?:requires\b.*)?$", re.S)


def blank_literals(text: str) -> str:
    """The text with comments and literals turned into spaces (newlines kept),
    so that braces inside them are not counted."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
                                                               or text[i - 1] in "u8LU"):
            m = re.match(r'R"([^()\\\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:end - 1]) + '"')
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()) and i + 1 < n and text[i + 1].isalnum():
                out.append(c)  # a digit separator (1'000'000)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def strip_preprocessor(text: str) -> str:
    """Preprocessor lines (with their continuations) as blank lines."""
    lines = text.split("\n")
    out = []
    continued = False
    for line in lines:
        if continued or line.lstrip().startswith("#"):
            continued = line.rstrip().endswith("\\")
            out.append("")
        else:
            out.append(line)
    return "\n".join(out)


def function_name(header: str) -> str:
    """The name before the header's first parameter list."""
    h = re.sub(r"^\s*template\s*<[^{;]*?>\s*(?=[\w~])", "", header.strip())
    k = h.find("(")
    m = re.search(r"([~\w:<>]+(?:operator\s*\S+?)?)\s*$", h[:k]) if k > 0 else None
    return m.group(1) if m else "?"


def is_scope_header(header: str) -> bool:
    """A namespace, extern "C" or class header (not data of a class type)."""
    if EXTERN_C.search(header.strip()):
        return True
    before = header.split("(")[0]
    keywords = list(TYPE_KEYWORDS.finditer(before))
    return bool(keywords) and "=" not in before[keywords[-1].end():]


def is_function_header(header: str) -> bool:
    h = header.strip()
    if not h or TYPE_KEYWORDS.search(h.split("(")[0]):
        return False
    if QUALIFIERS.search(h):
        return True
    # A constructor with initializers: ") : member(x), other{y}" up to here.
    return bool(re.search(r"\)\s*(?:noexcept\s*)?:(?!:)", h)) and h.endswith((")", "}"))


def scan(text: str):
    """(first line, last line, name) of every function body at namespace or
    class level."""
    clean = blank_literals(strip_preprocessor(text))
    found = []
    # The block stack: "ns" (namespace, extern "C", class) or "other".
    stack = []
    header_start = 0
    i, n = 0, len(clean)
    while i < n:
        c = clean[i]
        if c in ";":
            header_start = i + 1
        elif c == "}":
            if stack:
                stack.pop()
            header_start = i + 1
        elif c == "{":
            header = clean[header_start:i]
            at_scope_level = all(k == "ns" for k in stack)
            if not at_scope_level:
                stack.append("other")
                header_start = i + 1
            elif is_scope_header(header):
                stack.append("ns")
                header_start = i + 1
            elif is_function_header(header):
                end = matching_brace(clean, i)
                first = header_start + len(header) - len(header.lstrip())
                found.append((clean.count("\n", 0, first) + 1, clean.count("\n", 0, end) + 1, function_name(header)))
                i = end + 1
                header_start = i
                continue
            elif re.search(r"[\w>)\]]\s*$", header) and re.search(r"\)\s*(?:noexcept\s*)?:(?!:)", header):
                # An initializer in braces (member{x}) inside a constructor's list.
                i = matching_brace(clean, i) + 1
                continue
            else:
                # Data in braces (an initializer, an array): skipped whole.
                i = matching_brace(clean, i) + 1
                header_start = i
                continue
        i += 1
    return found


def matching_brace(clean: str, at: int) -> int:
    depth = 0
    for k in range(at, len(clean)):
        if clean[k] == "{":
            depth += 1
        elif clean[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    return len(clean) - 1


def sources(root: str, paths):
    if not paths:
        paths = [os.path.join(root, "app")]
    for p in paths:
        if os.path.isfile(p):
            yield p
            continue
        for folder, dirs, files in os.walk(p):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, f)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--limit", type=int, default=400)
    ap.add_argument("--top", type=int, default=0, help="also list the N longest functions")
    ap.add_argument("paths", nargs="*")
    args = ap.parse_args(argv)
    root = os.path.abspath(args.root)
    everything = []
    for path in sources(root, args.paths):
        with open(path, encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        rel = os.path.relpath(path, root)
        for first, last, name in scan(text):
            everything.append((last - first + 1, rel, first, name))
    over = [f for f in everything if f[0] > args.limit]
    for length, rel, first, name in sorted(over, key=lambda f: (f[1], f[2])):
        print(f"{rel}:{first}: error: {name} is {length} lines (limit {args.limit})", file=sys.stderr)
    if args.top:
        for length, rel, first, name in sorted(everything, reverse=True)[: args.top]:
            print(f"{length:6d}  {rel}:{first}  {name}")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
