#!/usr/bin/env python3
"""The layers of src/ and the one direction between them, read off the #include lines.

A file may include its own folder's headers and those of the layers above its own; two folders
of one layer (two ways of running, say) never include each other. A quoted include without a
folder is looked up in the including file's folder first, then in every folder of src/, so a
header reached through a library's include path still counts for the folder that holds it.

    layers_test.py SRC_DIR         check every file under SRC_DIR
"""
import pathlib
import re
import sys

# Top to bottom; a folder uses only the folders of the rows above its own.
LAYERS = [
    ["data"],
    ["pipeline", "screen"],
    ["raster"],
    ["seam"],  # MachineServices, the program's one way to the machine
    ["frame"],  # the program
    ["machine"],  # the PC model, PcMachine, the recording machine
    ["picture"],  # pictures of a machine's screen: colours, scaler, PNG
    ["windowed"],  # what every windowed host does, over its system's calls
    ["saver"],  # the screen saver's command lines and settings, for the windowed hosts
    ["desktop", "windows", "web", "dos", "capture"],  # the ways of running
]
RANK = {folder: rank for rank, row in enumerate(LAYERS) for folder in row}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCES = {".h", ".cpp", ".S", ".inc"}


def owner(src, including, name):
    """The folder of src/ whose header the include names, or None for one outside src/."""
    if "/" in name:
        top = name.split("/", 1)[0]
        return top if (src / name).exists() else None
    if (including.parent / name).exists():
        return including.parent.name
    found = sorted(p.parent.name for p in src.glob("*/" + name))
    return found[0] if found else None


def wrong_way(src):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            faults.append(f"{path.relative_to(src)}: folder '{folder}' is in no layer")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for name in INCLUDE.findall(text):
            target = owner(src, path, name)
            if target is None or target == folder:
                continue
            if target not in RANK:
                faults.append(f"{path.relative_to(src)}: includes {name} of '{target}', in no layer")
            elif RANK[target] >= RANK[folder]:
                faults.append(f"{path.relative_to(src)}: includes {name}, from '{target}', "
                              f"which is not above '{folder}'")
    return faults


def main():
    src = pathlib.Path(sys.argv[1]).resolve()
    missing = [f for f in RANK if not (src / f).is_dir()]
    if missing:
        print("layers without a folder: " + ", ".join(missing))
        return 1
    faults = wrong_way(src)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
