#!/usr/bin/env python3
"""Checks that the server's layers only reach down.

The folders of the server, lowest first, are includes, region, os, dix, mi,
mfb, cfb, vfb and ext. A source file may include headers of its own folder
or of a lower one; shared declarations live in includes/, which every layer
may include without a folder name. This script reads every C and C++ file
below includes/ and xserver/ (the program's entry point directly in
xserver/ stands above all layers and is not checked), finds each
`#include "<folder>/..."` and fails, listing them, when one names a higher
folder and is not in the list of permitted exceptions below.

Usage: scripts/check-layers.py [source root]   (default: this checkout)
"""

import os
import re
import sys

LAYERS = ["includes", "region", "os", "dix", "mi", "mfb", "cfb", "vfb", "ext"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}

# Includes of a higher folder that stay: the procedure in the lower folder
# calls the higher one by its design, and the declaration it needs is not
# one that belongs in includes/. Each entry is (file below xserver/, header
# as it is included).
ALLOWED = {
    # ProcListHosts writes its reply head through the reply writer
    # WriteReplyToClient; the three host requests read their fixed parts
    # through RequestExactly, RequestAtLeast and RequestWithBytes.
    ("os/access_control.cc", "dix/dispatch.h"),
    # SProcChangeHosts, the byte-swapped ChangeHosts, swaps the request in
    # place and calls the ordinary handler through ProcVector;
    # SListHostsReply and SLHostsExtend swap the ListHosts reply head and
    # host entries (SwapField, SwapFields).
    ("os/access_control.cc", "dix/swap_requests.h"),
    # AddAuthorization hands the protocol's Add a fresh identifier of the
    # server's own client, FakeClientID(0).
    ("os/authorization.cc", "dix/resources.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/([^"]+)"')
SOURCE_SUFFIXES = (".cc", ".h", ".c")


def sources(root):
    """(path relative to root, layer) of every checked source file."""
    for top in ("includes", "xserver"):
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                parts = path.split(os.sep)
                if top == "includes":
                    yield path, "includes"
                elif len(parts) > 2 and parts[1] in RANK:
                    yield path, parts[1]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    used = set()
    upward = []
    for path, layer in sources(root):
        key_path = path.split(os.sep, 1)[1].replace(os.sep, "/")
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match or match.group(1) not in RANK:
                    continue
                target = match.group(1)
                if RANK[target] <= RANK[layer]:
                    continue
                header = f"{target}/{match.group(2)}"
                if (key_path, header) in ALLOWED:
                    used.add((key_path, header))
                    continue
                upward.append(f'{path}:{number}: includes "{header}" from {target}, above {layer}')
    stale = sorted(ALLOWED - used)
    for key_path, header in stale:
        print(f'check-layers: xserver/{key_path} no longer includes "{header}": drop it from ALLOWED')
    if upward:
        print("check-layers: includes from a higher folder (order: " + ", ".join(LAYERS) + "):")
        for entry in upward:
            print("  " + entry)
    return 1 if upward or stale else 0


if __name__ == "__main__":
    sys.exit(main())
