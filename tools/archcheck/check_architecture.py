#!/usr/bin/env python3
"""Checks docs/architecture.md against the tree.

- every "### `FOLDER` ..." heading names a folder with a CMakeLists.txt;
- every library target of the tree (qtm_library, qtm_shared_library, and
  static or shared add_library outside tests/) is named in such a heading;
- every library in the Layers table links (DEPS) only libraries of its own
  layer or below.

Usage: check_architecture.py SOURCE_DIR
"""
import pathlib
import re
import sys

# Links that go up a layer, each with its reason in docs/architecture.md.
UPWARD_EXCEPTIONS = {("qvutil", "rfb")}


def library_targets(root):
    """Maps each library target to its CMakeLists.txt and the DEPS it links."""
    targets = {}
    for cm in root.rglob("CMakeLists.txt"):
        rel = cm.relative_to(root)
        if rel.parts[0] in ("build", "app") or "node_modules" in rel.parts or "tests" in rel.parts:
            continue
        text = re.sub(r"#[^\n]*", "", cm.read_text())
        for m in re.finditer(r"\bqtm_(?:shared_)?library\(\s*([\w-]+)(.*?)\)", text, re.S):
            body = m.group(2)
            deps = re.split(r"\b(?:PRIVATE_DEPS|TEST_DEPS|SOURCES|PROGRAM_DEPS)\b", body)[0]
            deps = deps.replace("DEPS", " ").split()
            targets[m.group(1)] = (rel, deps)
        for m in re.finditer(r"\badd_library\(\s*([\w-]+)\s+(STATIC|SHARED)\s+([^)]*)\)", text):
            name, srcs = m.group(1), m.group(3)
            if name.endswith("_testsupport") or "/tests/" in srcs or name.startswith("qtm_lib_pch"):
                continue
            targets.setdefault(name, (rel, []))
    return targets


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    doc = (root / "docs/architecture.md").read_text()
    failures = []

    headings = re.findall(r"^### (.*)$", doc, re.M)
    named = set()
    for h in headings:
        ticks = re.findall(r"`([^`]+)`", h)
        if not ticks:
            failures.append(f"heading without a folder: ### {h}")
            continue
        folder = root / ticks[0]
        if not (folder / "CMakeLists.txt").is_file():
            failures.append(f"folder named in docs/architecture.md has no CMakeLists.txt: {ticks[0]}")
        named.update(ticks[1:])

    targets = library_targets(root)
    for name, (cm, _) in sorted(targets.items()):
        if name not in named:
            failures.append(f"library target {name} ({cm}) is named in no heading of docs/architecture.md")

    layer_of = {}
    for m in re.finditer(r"^\| (\d)\. [^|]+\| (.*) \|$", doc, re.M):
        for lib in re.findall(r"`([\w-]+)`", m.group(2)):
            layer_of.setdefault(lib, int(m.group(1)))
    for name, (cm, deps) in sorted(targets.items()):
        if name not in layer_of:
            continue
        for d in deps:
            if d in layer_of and layer_of[d] > layer_of[name] and (name, d) not in UPWARD_EXCEPTIONS:
                failures.append(
                    f"{name} (layer {layer_of[name]}) links {d} (layer {layer_of[d]}), a layer above it")

    for f in failures:
        print(f)
    print(f"{len(headings)} library headings, {len(targets)} library targets, "
          f"{len(layer_of)} libraries in layers: {'fail' if failures else 'ok'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
