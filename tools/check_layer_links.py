#!/usr/bin/env python3
"""Checks that no engine layer calls up into a layer above it at link time.

Include scanning (check_layers.py) cannot see a function declared in a low
header but defined in a higher layer's source; the static libraries then link
only in a lucky order. This reads each layer library's symbols with nm: every
symbol a layer uses but does not define must not be defined by a layer it is
not allowed to stand on.

  check_layer_links.py Core=<libvornex_core.a> Files=<...> ... Engine=<...>
"""
import subprocess
import sys

# What each layer stands on (Library/CMakeLists.txt links the same way).
BELOW = {
    "Core": [],
    "Files": ["Core"],
    "Math": ["Core"],
    "Pipe": ["Core", "Files", "Math"],
    "Shading": ["Core", "Files", "Math", "Pipe"],
    "DX9": ["Core", "Files", "Math", "Pipe", "Shading"],
    "Scene": ["Core", "Files", "Math", "Pipe", "Shading"],
    "Engine": ["Core", "Files", "Math", "Pipe", "Shading", "DX9", "Scene"],
}


def symbols(archive, undefined):
    flag = "--undefined-only" if undefined else "--defined-only"
    out = subprocess.run(["nm", "-C", flag, archive], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(None, 2) if not undefined else line.split(None, 1)
        if len(parts) < 2 or line.endswith(":"):
            continue
        kind, name = (parts[0], parts[1]) if undefined else (parts[1], parts[2] if len(parts) > 2 else "")
        # Weak and inline definitions (W, V, u) are copies every user may hold.
        if not undefined and kind not in "TDBR":
            continue
        names.add(name)
    return names


def main(args):
    libs = dict(arg.split("=", 1) for arg in args)
    missing = set(BELOW) - set(libs)
    if missing:
        print("check_layer_links: no library given for " + ", ".join(sorted(missing)))
        return 2
    defined = {layer: symbols(path, False) for layer, path in libs.items()}
    breaches = 0
    for layer, path in libs.items():
        allowed = set(BELOW[layer]) | {layer}
        for name in sorted(symbols(path, True)):
            owners = [other for other in libs if name in defined[other]]
            if owners and not any(o in allowed for o in owners):
                print(f"{layer} uses {name}, defined only in {', '.join(owners)}")
                breaches += 1
    if breaches:
        print(f"check_layer_links: {breaches} call(s) up the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
