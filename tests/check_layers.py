#!/usr/bin/env python3
"""Checks that every #include "..." under src/ points down the layers and stays out of the
private headers of another part of the platform layer.

The layers, top-down: kestrun.cpp, cli, run, actions, script, engine, console, base, source,
release, machine, platform, util. A file may include headers of its own layer and of the layers
below it, never of one above it, with no exception. util holds what every layer uses (text,
calendar, error codes) and includes nothing of the program.

The platform layer is made of parts:
  - the seam: the headers directly in src/platform/ (and the tests of the seam beside them);
  - common/: the code both builds share, with headers private to the platform layer;
  - win32/: the Windows backend;
  - posix/ and standin/: the two halves of the Linux backend; standin/ emulates Windows over the
    POSIX calls of posix/, never the reverse. Files directly in src/platform/ named *_posix.*
    belong to posix/, and *_win32.* ones to the Windows backend.
Every layer may include the seam headers. common/ may include the seam and common/ itself. win32/
may include the seam, common/ and win32/. posix/ may include the seam, common/ and posix/;
standin/ also posix/. No part of the platform layer is reachable from above it but the seam.

An include is resolved as the compiler does: beside the including file first, then from src/,
then in the private folders of the platform layer (so that a private header reached by its bare
name from the wrong place is named in the report instead of passing as unknown). The test
helpers of tests/unit may be included by tests only. Anything else that cannot be found fails.

Usage: check_layers.py [--root REPOSITORY]. Prints each bad include and exits with 1 when there
is one.
"""

import argparse
import os
import re
import sys

LAYERS = ["main", "cli", "run", "actions", "script", "engine", "console", "base", "source", "release",
          "machine", "platform", "util"]
PRIVATE_PARTS = ["common", "win32", "posix", "standin"]
# Which parts of the platform layer each part may include.
PLATFORM_ALLOWED = {
    "seam": {"seam"},
    "common": {"seam", "common"},
    "win32": {"seam", "common", "win32"},
    "posix": {"seam", "common", "posix"},
    "standin": {"seam", "common", "posix", "standin"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def classify(rel):
    """(layer, platform part or None) of a path relative to src/, with "/" separators."""
    parts = rel.split("/")
    if len(parts) == 1:
        return ("main", None)
    layer = parts[0]
    if layer != "platform":
        return (layer, None)
    if len(parts) > 2 and parts[1] in PRIVATE_PARTS:
        return ("platform", parts[1])
    stem = os.path.splitext(parts[-1])[0]
    for backend in ("win32", "posix"):
        if stem.endswith("_" + backend) or stem.endswith("_" + backend + "_test"):
            return ("platform", backend)
    return ("platform", "seam")


def is_test(rel):
    name = os.path.basename(rel)
    return name.endswith("_test.cpp") or name.endswith("_test_support.h")


def resolve(src, unit_dir, rel, target):
    """The header's path relative to src/, "unit" for a test helper, or None."""
    here = os.path.dirname(rel)
    candidates = [os.path.join(here, target), target]
    if "/" not in target:
        candidates += [os.path.join("platform", part, target) for part in PRIVATE_PARTS]
    for candidate in candidates:
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if not candidate.startswith("../") and os.path.isfile(os.path.join(src, candidate)):
            return candidate
    if os.path.isfile(os.path.join(unit_dir, target)):
        return "unit"
    return None


def check_include(rel, header):
    """The reason an include of `header` (relative to src/) from `rel` is wrong, or None."""
    layer, part = classify(rel)
    to_layer, to_part = classify(header)
    if to_layer not in LAYERS:
        return "a header outside the layers"
    if layer == "util" and to_layer != "util":
        return "util includes nothing of the program"
    if layer == "platform":
        if to_layer == "platform":
            if to_part not in PLATFORM_ALLOWED[part]:
                return "the platform part %s may not include a header of %s" % (part, to_part)
            return None
        if to_layer == "util":
            return None
        return "runs up from platform to %s" % to_layer
    if LAYERS.index(to_layer) < LAYERS.index(layer):
        return "runs up from %s to %s" % (layer, to_layer)
    if to_layer == "platform" and to_part != "seam":
        return "a private header of the platform layer (%s)" % to_part
    return None


def check(root):
    src = os.path.join(root, "src")
    unit_dir = os.path.join(root, "tests", "unit")
    faults = []
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    header = resolve(src, unit_dir, rel, target)
                    if header is None:
                        reason = "no such header"
                    elif header == "unit":
                        reason = None if is_test(rel) else "a test helper outside the tests"
                    else:
                        reason = check_include(rel, header)
                    if reason:
                        faults.append('src/%s:%d: #include "%s": %s' % (rel, number, target, reason))
    return faults


def main():
    parser = argparse.ArgumentParser(description="Checks the include lines of src/ against the layers.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    faults = check(args.root)
    for fault in faults:
        print(fault)
    print("layers: %s" % ("%d bad includes" % len(faults) if faults else "every include points down"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
