#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the folder include graph of the sources, from their #include lines.

Each folder of the tree is a node (backends/ counts each of its folders apart); an arrow
A -> B (n) says that n #include lines in A name a header of B. Tests, benchmarks and fuzz
targets are left out unless --all is given.

    scripts/include-graph.py               the arrows, one a line, from the top down
    scripts/include-graph.py --mermaid     the same as a Mermaid graph (docs/structure.md)
    scripts/include-graph.py --check       fails on an arrow the layering does not allow
    scripts/include-graph.py --rev COMMIT  the graph of another commit (git show)
    scripts/include-graph.py --links BUILD --check
                                           the targets' links instead (BUILD/link-graph.txt,
                                           written by CMake): fails when a program or library
                                           outside the window reaches the window's code

The layering (docs/structure.md): platform/ includes nothing of ours; the backends only
platform/ (and the window backends, backends/qt and backends/win32, ui/ too); the core
(encoding/, text/, files/) platform/ and the core below it; ui/ platform/ and encoding/; the
features (chapters/, removal/, update/, cli/) the core and platform/; handlers/ ui/, the
features but cli/, the core and platform/; library/ what handlers/ may, handlers/ and cli/;
app/ anything.

The window's code is ui/, handlers/ and the window backends (velmora_qt,
velmora_win32_desktop, Qt itself): only the window (velmora), app/'s library of its wiring
and the tests may link it.
"""
import argparse
import collections
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = re.compile(r"\.(h|hpp|cpp|cc)$")
OUTSIDE = ("tests/", "bench/", "fuzz/", "examples/", "packaging/")

CORE = {"encoding", "text", "files"}
FEATURES = {"chapters", "removal", "update", "cli"}
ALLOWED = {
    "platform": set(),
    "encoding": {"platform"},
    "text": {"platform", "encoding"},
    "files": {"platform", "encoding"},
    "ui": {"platform", "encoding"},
    "backends/qt": {"platform", "ui"},
    "backends/win32": {"platform", "ui"},
}
for feature in FEATURES:
    ALLOWED[feature] = {"platform"} | CORE
ALLOWED["handlers"] = {"platform", "ui", "chapters", "removal", "update"} | CORE
# The library window's verbs: what the handlers may include, the main window's folder chooser
# in handlers/, and the suggestions and previews of cli/.
ALLOWED["library"] = {"platform", "ui", "handlers", "chapters", "removal", "cli"} | CORE
# The order the arrows are printed in: the top first (window/ held handlers before handlers/).
ORDER = ["app", "library", "handlers", "cli", "removal", "chapters", "update", "window", "ui", "files", "text", "encoding",
         "platform"]

# The window's code, by folder and by target; and the targets that may link it.
WINDOW_FOLDERS = {"ui", "handlers", "library", "window"}
WINDOW_TARGETS = {"velmora_qt", "velmora_win32_desktop", "velmora_win32_resources"}
WINDOW_USERS = {"velmora", "velmora_app", "velmora-library", "velmora_library_app"}
GENERATOR = re.compile(r"\$<(?:LINK_ONLY|BUILD_INTERFACE):([^>]*)>")


def node_of(path):
    parts = path.split("/")
    # platform/qt/: where the Qt backend lived before backends/.
    if (parts[0] in ("backends", "tests") or parts[:2] == ["platform", "qt"]) and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0] if len(parts) > 1 else "."


def git(*args):
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True).stdout


def read_tree(rev):
    if rev:
        names = git("ls-tree", "-r", "--name-only", rev).split("\n")
        return {n: git("show", f"{rev}:{n}") for n in names if SOURCE.search(n)}
    names = git("ls-files").split("\n")
    texts = {}
    for name in names:
        if SOURCE.search(name):
            with open(name, encoding="utf-8", errors="replace") as f:
                texts[name] = f.read()
    return texts


def graph(texts, everything):
    nodes = {node_of(n) for n in texts}
    edges = collections.Counter()
    for name, text in texts.items():
        if not everything and name.startswith(OUTSIDE):
            continue
        source = node_of(name)
        for header in INCLUDE.findall(text):
            target = node_of(header)
            if header in texts and target != source and target in nodes:
                edges[(source, target)] += 1
    return edges


def rank(node):
    base = node.split("/")[0]
    if base == "backends" or node == "platform/qt":
        return (ORDER.index("ui") - 0.5, node)
    return (ORDER.index(base) if base in ORDER else -1, node)


def read_links(build):
    """{target: (folder, [linked targets or libraries])} from BUILD/link-graph.txt."""
    targets = {}
    with open(f"{build}/link-graph.txt", encoding="utf-8") as f:
        for line in f:
            name, folder, links = line.rstrip("\n").split("\t")
            links = GENERATOR.sub(r"\1", links)
            targets[name] = (folder or ".", [link for link in links.split(";") if link and not link.startswith("$<")])
    return targets


def is_window(name, targets):
    folder = targets[name][0] if name in targets else ""
    return folder in WINDOW_FOLDERS or name in WINDOW_TARGETS or name.startswith("Qt6::")


def reached(name, targets):
    """Every target `name` links, directly or through others, in the order first met."""
    seen, todo = [], list(targets.get(name, ("", []))[1])
    while todo:
        link = todo.pop(0)
        if link not in seen:
            seen.append(link)
            todo.extend(targets.get(link, ("", []))[1])
    return seen


def check_links(build, check):
    """Prints each program and library of ours with the window's code it reaches; with
    `check`, fails when one outside the window reaches any."""
    targets = read_links(build)
    wrong = []
    for name in sorted(targets):
        folder = targets[name][0]
        if folder.startswith(("tests", "bench", "fuzz")) or is_window(name, targets) or name in WINDOW_USERS:
            continue
        window = [link for link in reached(name, targets) if is_window(link, targets)]
        print(f"{name} ({folder}/): {', '.join(window) if window else 'no window code'}")
        if window:
            wrong.append(f"{name} links the window's code: {', '.join(window)}")
    if check:
        for line in wrong:
            print(line, file=sys.stderr)
    return 1 if check and wrong else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mermaid", action="store_true", help="print a Mermaid graph")
    parser.add_argument("--check", action="store_true", help="fail on an arrow the layering does not allow")
    parser.add_argument("--all", action="store_true", help="tests, benchmarks and fuzz targets too")
    parser.add_argument("--rev", help="the graph of this commit instead of the work tree")
    parser.add_argument("--links", metavar="BUILD", help="the targets' links in this build folder instead")
    args = parser.parse_args()
    if args.links:
        return check_links(args.links, args.check)

    edges = graph(read_tree(args.rev), args.all)
    ordered = sorted(edges, key=lambda e: (rank(e[0]), rank(e[1])))
    if args.mermaid:
        print("graph TD")
        key = lambda node: node.replace("/", "_")
        for node in sorted({n for edge in ordered for n in edge}, key=rank):
            print(f'  {key(node)}["{node}/"]')
        for (a, b) in ordered:
            print(f"  {key(a)} --> {key(b)}")
    else:
        width = max((len(node) + 1 for edge in ordered for node in edge), default=0)
        for (a, b) in ordered:
            print(f"{a + '/':<{width}} -> {b + '/':<{width}} ({edges[(a, b)]})")

    if args.check:
        wrong = []
        for (a, b) in ordered:
            if a == "app" or a.startswith("tests"):
                continue
            allowed = ALLOWED.get(a, {"platform"} if a.startswith("backends/") else None)
            if allowed is None or b not in allowed:
                wrong.append(f"{a}/ includes {b}/ ({edges[(a, b)]} lines): not allowed by the layering")
        for line in wrong:
            print(line, file=sys.stderr)
        return 1 if wrong else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
