#!/usr/bin/env python3
"""Checks the layer rules of app/ (README, "Layers") before anything is built.

Three checks, each failing with the file and line at fault:
  - includes: every `#include "…"` under app/ must point down or sideways
    in the layers, never up;
  - feature pairs: when two features include each other, one of them reaches
    only the other's public face (its application/ and domain/ headers),
    never its data/ or presentation/;
  - libraries: the CMake libraries of app/ (cindral_library DEPS and
    PRIVATE_DEPS) form no cycle.

Known violations that are still to be moved are listed, one a line with the
reason, in tools/layers_allowed.txt; a listed line that no longer occurs is
reported too, so the list only shrinks.

Usage: tools/check_layers.py [--root DIR] [--allowed FILE] [--pairs]

--pairs lists every pair of features that include each other, with each
include of both directions, and checks nothing.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LIBRARY = re.compile(r'\bcindral_library\s*\(([^)]*)\)', re.S)
LAYERS = ("domain", "data", "application", "presentation")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def unit_of(rel):
    """(area, layer) of a path under app/.

    area is "core", "l10n", "platform", "shell" (app/app), "top" (bootstrap,
    main, the module entry) or the feature's name; layer is one of LAYERS for
    features and None elsewhere.
    """
    parts = rel.split("/")
    head = parts[0]
    if head == "core":
        return ("core", None)
    if head == "l10n":
        return ("l10n", None)
    if head == "platform":
        return ("platform", None)
    if head == "app":
        return ("shell", None)
    if head in ("features", "portfolio"):
        feature = parts[1] if head == "features" and len(parts) > 2 else "portfolio"
        rest = parts[2:] if head == "features" else parts[1:]
        for p in rest:
            if p in LAYERS:
                return (feature, p)
        return (feature, None)
    return ("top", None)


def violation(src_rel, dst_rel):
    """The broken rule's text when the file src_rel includes dst_rel (paths
    under app/), or None."""
    (sa, sl), (da, dl) = unit_of(src_rel), unit_of(dst_rel)
    if sa == "core":
        if da not in ("core", "l10n"):
            return "core includes only core and l10n"
        return None
    if sa == "l10n":
        if da != "l10n" and not dst_rel.startswith("core/domain/"):
            return "l10n includes only l10n and core/domain (the enums its labels name)"
        return None
    if sa == "platform":
        if da not in ("core", "l10n", "platform") and dl != "domain":
            return "platform includes only core, l10n, platform and the features' domain layers"
        return None
    if sa in ("shell", "top"):
        if sa == "shell" and da == "top":
            return "the shell never includes bootstrap or main"
        return None
    # A feature.
    if da in ("shell", "top"):
        return "features never include the shell (app/app), bootstrap or main"
    if sl in ("domain", "data") and dl in ("presentation", "application"):
        return "data and domain never include presentation or application"
    if sl == "domain" and dl == "data":
        return "domain never includes data"
    if sl == "application" and dl == "presentation":
        return "application never includes presentation"
    return None


def resolve(app, here, name):
    """The included file's path under app/, or None when it is not under app/
    (generated headers, Qt moc files)."""
    for base in (here, app):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            rel = os.path.relpath(path, app)
            if not rel.startswith(".."):
                return rel.replace(os.sep, "/")
    return None


def scan_includes(root, app):
    """Every include of a file under app/ by a file under app/: (where, the
    including file's path under app/, the included one's)."""
    found = []
    for dirpath, dirnames, filenames in os.walk(app):
        dirnames.sort()
        for f in sorted(filenames):
            if not f.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, app).replace(os.sep, "/")
            shown = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as fh:
                for n, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(app, dirpath, m.group(1))
                    if target is not None:
                        found.append((f"{shown}:{n}", rel, target))
    return found


def check_includes(includes):
    found = []
    for where, rel, target in includes:
        why = violation(rel, target)
        if why:
            found.append((where, f"include app/{rel} -> app/{target}", f"includes app/{target}: {why}"))
    return found


NOT_FEATURES = ("core", "l10n", "platform", "shell", "top")
PUBLIC_LAYERS = ("application", "domain")


def feature_edges(includes):
    """{(feature, other feature): [(where, including path, included path, included layer)]}"""
    edges = {}
    for where, rel, target in includes:
        (sa, _), (da, dl) = unit_of(rel), unit_of(target)
        if sa in NOT_FEATURES or da in NOT_FEATURES or sa == da:
            continue
        edges.setdefault((sa, da), []).append((where, rel, target, dl))
    return edges


def feature_pairs(edges):
    return sorted({tuple(sorted(k)) for k in edges if (k[1], k[0]) in edges})


def check_feature_pairs(includes):
    edges = feature_edges(includes)
    found = []
    for a, b in feature_pairs(edges):
        private = {}
        for src, dst in ((a, b), (b, a)):
            private[src] = [e for e in edges[(src, dst)] if e[3] not in PUBLIC_LAYERS]
        if not private[a] or not private[b]:
            continue
        where_a, _, target_a, _ = private[a][0]
        where_b, _, target_b, _ = private[b][0]
        found.append((where_a, f"pair {a} {b}",
                      f"features {a} and {b} include each other's data or presentation: "
                      f"{a} includes app/{target_a}, {b} includes app/{target_b} ({where_b}); "
                      f"move the shared piece down, or let one side use only the other's application/domain"))
    return found


def print_pairs(includes):
    edges = feature_edges(includes)
    pairs = feature_pairs(edges)
    print(f"{len(pairs)} pairs of features include each other")
    for a, b in pairs:
        print(f"{a} <-> {b}")
        for src, dst in ((a, b), (b, a)):
            for where, _, target, layer in edges[(src, dst)]:
                face = "public" if layer in PUBLIC_LAYERS else "private"
                print(f"  {src} -> {dst}/{layer or '-'} ({face}): {where} includes app/{target}")


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def read_libraries(root, app):
    libs = {}
    for dirpath, dirnames, filenames in os.walk(app):
        dirnames.sort()
        if "CMakeLists.txt" not in filenames:
            continue
        path = os.path.join(dirpath, "CMakeLists.txt")
        with open(path, encoding="utf-8") as fh:
            raw = fh.read()
        text = strip_comments(raw)
        for m in LIBRARY.finditer(text):
            words = m.group(1).split()
            if not words:
                continue
            name = words[0]
            deps, section = [], None
            for w in words[1:]:
                if w in ("SOURCES", "QML_FILES", "RESOURCES", "DEPS", "PRIVATE_DEPS"):
                    section = w
                elif section in ("DEPS", "PRIVATE_DEPS"):
                    deps.append(w)
            line = text.count("\n", 0, m.start()) + 1
            shown = os.path.relpath(path, root).replace(os.sep, "/")
            libs[name] = (f"{shown}:{line}", deps)
    return libs


def strongly_connected(graph):
    """Tarjan's components of more than one node (or a node on itself)."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative, so a long chain does not hit Python's recursion limit.
        work = [(v, iter(sorted(graph.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.append(w)
                    if w == node:
                        break
                if len(comp) > 1 or node in graph.get(node, ()):
                    out.append(sorted(comp))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def one_cycle(graph, comp):
    """A shortest cycle through the component's first node, for the message."""
    members = set(comp)
    start = comp[0]
    prev = {start: None}
    queue = [start]
    while queue:
        nxt = []
        for v in queue:
            for w in sorted(graph.get(v, ())):
                if w == start:
                    path = [v]
                    while prev[path[-1]] is not None:
                        path.append(prev[path[-1]])
                    return list(reversed(path)) + [start]
                if w in members and w not in prev:
                    prev[w] = v
                    nxt.append(w)
        queue = nxt
    return [start, start]


def check_libraries(root, app):
    libs = read_libraries(root, app)
    graph = {name: {d for d in deps if d in libs} for name, (_, deps) in libs.items()}
    found = []
    for comp in strongly_connected(graph):
        cycle = one_cycle(graph, comp)
        where = libs[cycle[0]][0]
        found.append((where, "cycle " + " ".join(comp),
                      f"library cycle of {len(comp)}: " + " -> ".join(cycle)
                      + ("" if len(comp) == len(cycle) - 1 else
                         f" (the cycle holds also {', '.join(c for c in comp if c not in cycle)})")))
    return found


def read_allowed(path):
    allowed = {}
    if not os.path.isfile(path):
        return allowed
    with open(path, encoding="utf-8") as fh:
        for n, line in enumerate(fh, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            key, sep, why = text.partition("  # ")
            if not sep or not why.strip():
                print(f"{path}:{n}: every allowed violation needs a reason after '  # '", file=sys.stderr)
                allowed[key.strip()] = None
                continue
            allowed[key.strip()] = n
    return allowed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--allowed", default=None)
    parser.add_argument("--pairs", action="store_true")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    app = os.path.join(root, "app")
    includes = scan_includes(root, app)
    if args.pairs:
        print_pairs(includes)
        return 0
    allowed_path = args.allowed or os.path.join(root, "tools", "layers_allowed.txt")
    allowed = read_allowed(allowed_path)

    found = check_includes(includes) + check_feature_pairs(includes) + check_libraries(root, app)
    failed = any(v is None for v in allowed.values())
    seen = set()
    for where, key, message in found:
        seen.add(key)
        if key in allowed:
            continue
        print(f"{where}: error: {message}", file=sys.stderr)
        failed = True
    for key, n in sorted(allowed.items(), key=lambda kv: kv[1] or 0):
        if n is not None and key not in seen:
            print(f"{os.path.relpath(allowed_path, root)}:{n}: error: no longer occurs, remove it: {key}",
                  file=sys.stderr)
            failed = True
    if failed:
        print("Layer check failed: see the rules under \"Layers\" in README.md.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
