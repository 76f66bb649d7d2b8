#!/usr/bin/python3
"""Checks that every #include under mobrix/ points down the layers of the library.

    check_layers.py <root> [<root>...] [--stamp FILE]

Each <root> is a folder that holds mobrix/: the source tree, and the build's generated/ tree. Each
include of a Mobrix header ("mobrix/..." or <mobrix/...>) must stay in the including file's own
layer or reach a layer below it; quoted includes name Mobrix headers by their full path from the
source root. A public header (one outside every internal/ folder, which is what gets installed)
includes no internal header, since the installed tree has none. A folder under mobrix/ with no
layer fails too, so a new subsystem gets its place in LAYERS before it is used.

The sandbox (<root>/sandbox/: include/ and src/) is a library beside the SDK, never part of it: no
file under mobrix/ may include mobrix/sandbox/..., and the sandbox reaches the SDK only through the
headers a host gets installed (none in an internal/ folder); its installed headers (include/)
include nothing of the sandbox's private sources. Prints one line per fault and exits 1; on success
writes the stamp file (when given) and exits 0.
"""

import os
import re
import sys

# Layer -> the layers it may include besides itself. "root" is mobrix/*.hpp: error.hpp, response.hpp
# and the generated config.hpp.
LAYERS = {
    "root": set(),
    "platform": {"root"},
    "graphql": {"root", "platform"},
    "backend": {"root", "platform", "graphql"},
    "tbit": {"root", "platform"},
    "lease": {"root", "platform", "graphql", "backend"},
    "vehicle": {"root", "platform", "graphql", "backend", "tbit"},
}

HEADER_SUFFIXES = (".hpp", ".h", ".hh", ".ipp", ".inl")
SOURCE_SUFFIXES = HEADER_SUFFIXES + (".cpp", ".cc", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')


def layer_of(path):
    """The layer of a path relative to the source root ("mobrix/backend/x.hpp" -> "backend")."""
    parts = path.split("/")
    return "root" if len(parts) == 2 else parts[1]


def is_internal(path):
    """True for a path inside an internal/ folder ("mobrix/backend/internal/x.hpp")."""
    return "internal" in path.split("/")[:-1]


def includes_of(root, relative):
    """Yields (where, bracket, target) for every #include of a source."""
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                bracket, target = match.groups()
                yield f"{relative}:{number}", bracket, target


def check_file(root, relative):
    faults = []
    own = layer_of(relative)
    public_header = relative.endswith(HEADER_SUFFIXES) and not is_internal(relative)
    for where, bracket, target in includes_of(root, relative):
        if not target.startswith("mobrix/"):
            if bracket == '"':
                faults.append(f'{where}: quoted include "{target}": name Mobrix headers as "mobrix/<layer>/..."')
            continue
        if ".." in target.split("/"):
            faults.append(f"{where}: include {target} climbs out of its folder")
            continue
        layer = layer_of(target)
        if layer == "sandbox":
            faults.append(f"{where}: include {target}: the SDK never includes the sandbox (a library beside it)")
        elif layer not in LAYERS:
            faults.append(f"{where}: include {target} names mobrix/{layer}/, which has no layer")
        elif layer != own and layer not in LAYERS[own]:
            faults.append(f"{where}: {own} may not include {target} ({layer} is not below {own})")
        if public_header and is_internal(target):
            faults.append(f"{where}: public header includes internal {target}, which is not installed")
    return faults


def check_sandbox_file(root, relative):
    faults = []
    public_header = relative.startswith("sandbox/include/")
    for where, bracket, target in includes_of(root, relative):
        parts = target.split("/")
        if ".." in parts:
            faults.append(f"{where}: include {target} climbs out of its folder")
        elif target.startswith("mobrix/") and "internal" in parts:
            faults.append(f"{where}: include {target}: the sandbox uses the SDK's installed headers only")
        elif public_header and bracket == '"' and not target.startswith("mobrix/"):
            faults.append(f'{where}: quoted include "{target}": an installed sandbox header includes '
                          "only installed headers")
    return faults


def check_sandbox(root):
    faults = []
    for folder, dirs, files in os.walk(os.path.join(root, "sandbox")):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                relative = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                faults.extend(check_sandbox_file(root, relative))
    return faults


def check_tree(root):
    faults = []
    mobrix = os.path.join(root, "mobrix")
    if not os.path.isdir(mobrix):
        return [f"{root}: no mobrix/ folder"]
    for folder, dirs, files in os.walk(mobrix):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            relative = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            own = layer_of(relative)
            if own not in LAYERS:
                faults.append(f"{relative}: mobrix/{own}/ has no layer (give it a place in LAYERS, tools/check_layers.py)")
                continue
            faults.extend(check_file(root, relative))
    return faults


def main(argv):
    args = list(argv)
    stamp = None
    if "--stamp" in args:
        at = args.index("--stamp")
        if at + 1 >= len(args):
            print("usage: check_layers.py <root> [<root>...] [--stamp FILE]", file=sys.stderr)
            return 2
        stamp = args[at + 1]
        del args[at:at + 2]
    if not args:
        print("usage: check_layers.py <root> [<root>...] [--stamp FILE]", file=sys.stderr)
        return 2
    faults = [fault for root in args for fault in check_tree(root) + check_sandbox(root)]
    if faults:
        print("Includes that break the layering (each layer may include only itself and the layers below):",
              file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as out:
            out.write("layers checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
