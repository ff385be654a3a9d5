#!/usr/bin/env python3
"""Every test of the build folder carries a label, and only labels of the known set: make check
and the sanitizer runs choose tests by label, so a test without one (or with a misspelt one)
would silently drop out of them.

  labels_test.py CTEST BUILD LABEL...

Reads the tests as ctest lists them (the unit tests found in their binaries included)."""
import json
import subprocess
import sys


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    ctest, build, known = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                             stdout=subprocess.PIPE, universal_newlines=True).stdout
    tests = json.loads(listing)["tests"]
    unlabelled, strange = [], []
    for test in tests:
        labels = [value for prop in test.get("properties", []) if prop["name"] == "LABELS"
                  for value in prop["value"]]
        if not labels:
            unlabelled.append(test["name"])
        elif not set(labels) <= known:
            strange.append("%s (%s)" % (test["name"], ", ".join(sorted(set(labels) - known))))
    for name in unlabelled:
        print("FAIL: %s has no label" % name)
    for name in strange:
        print("FAIL: %s has a label outside %s" % (name, " ".join(sorted(known))))
    if unlabelled or strange:
        return 1
    print("ok: %d tests, each labelled %s" % (len(tests), " or ".join(sorted(known))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
