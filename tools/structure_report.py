#!/usr/bin/env python3
"""Prints the figures that say how the source folders lean on each other.

Run from anywhere: `tools/structure_report.py` (or `--folder model` for one folder's cycles in
full). It reads the sources as text; it builds nothing and changes nothing.

- includes between folders: how many `#include "folder/..."` lines each folder has into another;
- include cycles per folder: the groups of files of one folder that include each other in a ring
  (strongly connected components of the folder's own include graph, larger than one file);
- the ambient system object above server/: calls of `GetSystem()` and `dynamic_cast<HDBSystem*>`;
- switches over the field type that still have a `default:` (a missed type then goes unseen).
"""
import argparse
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The libraries from the bottom up, as CMakeLists.txt adds them.
FOLDERS = ["platform", "tktools", "objstore", "server", "script", "model", "query", "records",
           "pages", "mail", "admin", "app", "svcprobe", "tplsub"]
ABOVE_SERVER = ["script", "model", "query", "records", "pages", "mail", "admin"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(folder):
    base = os.path.join(ROOT, folder)
    for dirpath, _, names in os.walk(base):
        for name in sorted(names):
            if name.endswith((".h", ".cc", ".cpp")):
                path = os.path.join(dirpath, name)
                yield os.path.relpath(path, ROOT)


def read(rel):
    with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
        return f.read()


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def folder_of(include):
    head = include.split("/", 1)[0]
    return head if head in FOLDERS and "/" in include else None


def include_matrix():
    matrix = defaultdict(int)
    for folder in FOLDERS:
        for rel in sources(folder):
            for inc in INCLUDE.findall(read(rel)):
                target = folder_of(inc)
                if target and target != folder:
                    matrix[(folder, target)] += 1
    return matrix


def cycles(folder):
    """The strongly connected components of more than one file among the folder's own files,
    a header and its .cc counted as one unit (they are one concept)."""
    unit = lambda rel: os.path.splitext(rel)[0]
    graph = defaultdict(set)
    units = set()
    for rel in sources(folder):
        u = unit(rel)
        units.add(u)
        for inc in INCLUDE.findall(read(rel)):
            if inc.startswith(folder + "/"):
                target = unit(inc)
                if target != u:
                    graph[u].add(target)
    # Tarjan's algorithm, iterative so that deep chains do not hit the recursion limit.
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(units):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in units:
                    continue
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return sorted(result)


def ambient_system():
    calls, casts = defaultdict(int), defaultdict(set)
    for folder in ABOVE_SERVER:
        for rel in sources(folder):
            text = strip_comments(read(rel))
            calls[folder] += len(re.findall(r"\bGetSystem\s*\(\s*\)", text))
            if re.search(r"dynamic_cast\s*<\s*HDBSystem\s*\*\s*>", text):
                casts[folder].add(rel)
    return calls, casts


def matching_brace(text, open_brace):
    depth = 0
    for i in range(open_brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(text) - 1


def switch_bodies(text):
    """Yields the text of each `switch (...) { ... }` body, braces matched, with the bodies of
    the switches nested in it cut out (each of those is yielded on its own)."""
    for m in re.finditer(r"\bswitch\s*\(", text):
        open_brace = text.find("{", m.end())
        if open_brace < 0:
            continue
        close = matching_brace(text, open_brace)
        body, pos = [], open_brace + 1
        for inner in re.finditer(r"\bswitch\s*\(", text[open_brace + 1:close]):
            start = open_brace + 1 + inner.start()
            if start < pos:
                continue
            inner_open = text.find("{", start)
            body.append(text[pos:start])
            pos = matching_brace(text, inner_open) + 1
        body.append(text[pos:close + 1])
        yield "".join(body)


def field_type_switches_with_default():
    found = []
    for folder in FOLDERS:
        for rel in sources(folder):
            text = strip_comments(read(rel))
            # A file may name the type by a short alias (`using T = FieldType;`).
            names = ["FieldType"] + re.findall(r"\busing\s+(\w+)\s*=\s*FieldType\s*;", text)
            case = re.compile(r"\bcase\s+(?:%s)::k\w+\s*:" % "|".join(names))
            for body in switch_bodies(text):
                if case.search(body) and re.search(r"\bdefault\s*:", body):
                    found.append(rel)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", help="list this folder's include cycles file by file")
    args = parser.parse_args()

    matrix = include_matrix()
    print("includes between folders (from -> into: lines)")
    upward = 0
    for (src, dst), n in sorted(matrix.items(), key=lambda kv: (FOLDERS.index(kv[0][0]),
                                                                FOLDERS.index(kv[0][1]))):
        up = FOLDERS.index(dst) > FOLDERS.index(src) and src not in ("app",)
        upward += n if up else 0
        print(f"  {src:9} -> {dst:9} {n:5}{'  UPWARD' if up else ''}")
    print(f"  upward includes: {upward}")
    for src in ("model", "query", "records", "mail", "admin", "pages"):
        print(f"  {src} -> server: {matrix.get((src, 'server'), 0)}")

    print("include cycles per folder (components of more than one file)")
    for folder in FOLDERS:
        comps = cycles(folder)
        files = sum(len(c) for c in comps)
        print(f"  {folder:9} {len(comps):3} cycles, {files:3} files")
        if args.folder == folder:
            for c in comps:
                print("      " + " <-> ".join(os.path.basename(u) for u in c))

    calls, casts = ambient_system()
    print("the ambient system object above server/")
    for folder in ABOVE_SERVER:
        print(f"  {folder:9} GetSystem() {calls[folder]:4}   dynamic_cast<HDBSystem*> files {len(casts[folder])}")
    print(f"  total GetSystem() {sum(calls.values())}, dynamic_cast files {sum(len(v) for v in casts.values())}")

    switches = field_type_switches_with_default()
    print(f"switches over the field type with a default: {len(switches)}")
    per_file = defaultdict(int)
    for rel in switches:
        per_file[rel] += 1
    print(f"  in {len(per_file)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
