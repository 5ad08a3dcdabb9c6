#!/usr/bin/env python3
"""Prints the figures that say how the source folders lean on each other.

Run from anywhere: `tools/structure_report.py` (`--folder model` lists one folder's cycles in
full, `--switches` the files of the switches below). It reads the sources as text, with comments
and literals blanked out; it builds nothing and changes nothing.

- includes between folders: how many `#include "folder/..."` lines each folder has into another;
- include cycles per folder: the groups of files of one folder that include each other in a ring
  (strongly connected components of the folder's own include graph, larger than one file);
- the ambient system object above server/: calls of `GetSystem()` and `dynamic_cast<HDBSystem*>`;
- switches over the field type (its cases named through `FieldType::` or a name a file gives the
  type, such as `using T = FieldType;`), and those that still have a `default:` (a missed type
  then goes unseen); a switch nested in another counts on its own, its cases and default not the
  outer's.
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
# A name a file gives the field type (`using T = FieldType;`), which its cases may then use.
FIELD_TYPE_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:::)?FieldType\s*;")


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
            text = code_only(read(rel))
            calls[folder] += len(re.findall(r"\bGetSystem\s*\(\s*\)", text))
            if re.search(r"dynamic_cast\s*<\s*HDBSystem\s*\*\s*>", text):
                casts[folder].add(rel)
    return calls, casts


def code_only(text):
    """The text with comments, string literals and character literals blanked out (same
    length, newlines kept), so that braces and words inside them are not read as code."""
    out, i, n = list(text), 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            j = text.find(")" + delim + '"', open_paren)
            j = n if j < 0 else j + len(delim) + 2
            blank(i, j)
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, j)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def matching(text, open_at, opening, closing):
    """The position of the bracket that closes the one at open_at, or -1."""
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i
    return -1


def switch_bodies(code):
    """Yields the own text of each `switch (...) { ... }` body in code (see code_only), braces
    matched, with the bodies of the switches nested in it blanked out: a case or default of an
    inner switch belongs to the inner one only."""
    spans = []
    for m in re.finditer(r"\bswitch\s*\(", code):
        close_paren = matching(code, m.end() - 1, "(", ")")
        open_brace = code.find("{", close_paren) if close_paren >= 0 else -1
        close_brace = matching(code, open_brace, "{", "}") if open_brace >= 0 else -1
        if close_brace >= 0:
            spans.append((open_brace, close_brace + 1))
    for start, end in spans:
        body = list(code[start:end])
        for inner_start, inner_end in spans:
            if start < inner_start and inner_end <= end:
                for k in range(inner_start - start, inner_end - start):
                    body[k] = " "
        yield "".join(body)


def visible_aliases(rel, cache):
    """The names of the field type declared in the file or in the project headers it includes,
    directly or through others."""
    if rel in cache:
        return cache[rel]
    cache[rel] = set()  # a header that includes itself back adds nothing more
    text = read(rel)
    names = set(FIELD_TYPE_ALIAS.findall(code_only(text)))
    for inc in INCLUDE.findall(text):
        if folder_of(inc) and os.path.exists(os.path.join(ROOT, inc)):
            names |= visible_aliases(inc, cache)
    cache[rel] = names
    return names


def field_type_switches():
    """Every switch over the field type (a switch with a case of its own that names a
    `FieldType::k...`, or the same through a name the file gives the type), as (file, whether it
    has a default of its own)."""
    found, cache = [], {}
    for folder in FOLDERS:
        for rel in sources(folder):
            names = "|".join(sorted({"FieldType"} | visible_aliases(rel, cache)))
            field_type_case = re.compile(r"\bcase\s+(?:%s)::k\w+\s*:" % names)
            for body in switch_bodies(code_only(read(rel))):
                if field_type_case.search(body):
                    found.append((rel, re.search(r"\bdefault\s*:", body) is not None))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", help="list this folder's include cycles file by file")
    parser.add_argument("--switches", action="store_true",
                        help="list the files whose switches over the field type have a default")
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

    switches = field_type_switches()
    with_default = [rel for rel, has_default in switches if has_default]
    print(f"switches over the field type: {len(switches)}, with a default: {len(with_default)}"
          f" in {len(set(with_default))} files")
    if args.switches:
        for rel in sorted(set(with_default)):
            print(f"      {rel}: {with_default.count(rel)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
