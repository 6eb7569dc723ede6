#!/usr/bin/env python3
"""Fails when a product file includes a header of a layer that docs/ARCHITECTURE.md
does not let it use, or when a program that must build without JUCE includes it.

The allowed arrows are read from the document's own table, so the map and the
code cannot drift apart unnoticed."""

import os
import re
import sys

BEGIN, END = "<!-- layers:begin -->", "<!-- layers:end -->"
PRODUCT = ("mixer", "platform", "protocol", "service", "asio", "drivertool")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def read_rules(doc_path):
    text = open(doc_path, encoding="utf-8").read()
    if BEGIN not in text or END not in text:
        sys.exit(f"{doc_path}: no layer table between {BEGIN} and {END}")
    rules, no_juce = {}, set()
    for line in text.split(BEGIN, 1)[1].split(END, 1)[0].splitlines():
        cells = [c.strip().strip("`") for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or cells[0] in ("layer", "") or set(cells[0]) <= set("-: "):
            continue
        layer, uses, juce = cells
        rules[layer] = {u.strip().strip("`") for u in uses.split(",") if u.strip() not in ("", "nothing")}
        if juce.lower() == "no":
            no_juce.add(layer)
    return rules, no_juce


def layer_of(rel):
    parts = rel.split("/")
    return "/".join(parts[:2]) if parts[0] == "mixer" else parts[0]


def product_files(root):
    for top in PRODUCT:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, rel, target, by_name):
    here = os.path.dirname(rel)
    for base in (here, "", "mixer"):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    matches = [f for f in by_name.get(os.path.basename(target), []) if f.endswith("/" + target)]
    return matches[0] if len(matches) == 1 else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    rules, no_juce = read_rules(os.path.join(root, "docs", "ARCHITECTURE.md"))
    files = sorted(product_files(root))
    by_name = {}
    for f in files:
        by_name.setdefault(os.path.basename(f), []).append(f)
    faults = []
    for rel in files:
        layer = layer_of(rel)
        if layer not in rules:
            faults.append(f"{rel}: layer {layer} is not in the architecture's layer table")
            continue
        source = open(os.path.join(root, rel), encoding="utf-8", errors="replace").read()
        for bracket, target in INCLUDE.findall(source):
            if bracket == "<":
                if layer in no_juce and target.startswith("juce_"):
                    faults.append(f"{rel}: {layer} must build without JUCE but includes <{target}>")
                continue
            found = resolve(root, rel, target, by_name)
            if found is None:
                continue
            other = layer_of(found)
            if other != layer and other not in rules[layer]:
                faults.append(f"{rel}: {layer} may not include {found} ({other})")
    for fault in faults:
        print(fault)
    print(f"{len(files)} files, {len(faults)} arrows outside the layer table")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
