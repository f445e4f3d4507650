#!/usr/bin/env python3
"""Checks the include direction rules of the tree by scanning #include lines.

  - An engine layer includes headers of its own layer and the layers below it
    only (BELOW; Library/CMakeLists.txt links the same way). In particular
    Core and Files never include Pipe, DX9, Shading or Scene.
  - Scene/Records (the scene's objects as the renderer reads them) sits just
    under Pipe: it includes Core and Math only.
  - platform/ never includes a header of Library/.
  - The rasterizer (platform/rasterizer) never includes the window layer
    (platform/win32).

A quoted include is matched to a header by its file name. Exit status 0 when
every rule holds; otherwise each breach is printed and the status is 1.

  check_layers.py <source root>
  check_layers.py --self-test     builds small trees that break each rule
"""
import os
import re
import sys
import tempfile

LAYERS = ["Core", "Files", "Math", "Scene/Records", "Pipe", "Shading", "DX9", "Scene", "Engine"]
# What each layer may include besides itself (Library/CMakeLists.txt links
# the same way). DX9 and Scene both stand on Shading and never see each other.
BELOW = {
    "Core": [],
    "Files": ["Core"],
    "Math": ["Core"],
    "Scene/Records": ["Core", "Math"],
    "Pipe": ["Core", "Files", "Math", "Scene/Records"],
    "Shading": ["Core", "Files", "Math", "Scene/Records", "Pipe"],
    "DX9": ["Core", "Files", "Math", "Scene/Records", "Pipe", "Shading"],
    "Scene": ["Core", "Files", "Math", "Scene/Records", "Pipe", "Shading"],
    "Engine": ["Core", "Files", "Math", "Scene/Records", "Pipe", "Shading", "DX9", "Scene"],
}
HEADER_EXTS = (".h", ".hpp", ".inl")
SOURCE_EXTS = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def files_under(folder, exts, skip=()):
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames[:] = [d for d in dirnames if os.path.join(dirpath, d) not in skip]
        for name in filenames:
            if name.endswith(exts):
                yield os.path.join(dirpath, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [os.path.basename(m) for m in INCLUDE.findall(f.read())]


def check(root):
    source = os.path.join(root, "Library", "Source")
    platform = os.path.join(root, "platform")
    breaches = []

    # The layer each engine header belongs to.
    layer_dirs = {layer: os.path.join(source, *layer.split("/")) for layer in LAYERS}
    records = layer_dirs["Scene/Records"]
    header_layer = {}
    for layer, folder in layer_dirs.items():
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            if name.endswith(HEADER_EXTS):
                header_layer.setdefault(name, layer)

    for layer, folder in layer_dirs.items():
        if not os.path.isdir(folder):
            continue
        skip = (records,) if layer == "Scene" else ()
        for path in files_under(folder, SOURCE_EXTS, skip):
            if os.path.dirname(path) != folder and layer != "Scene":
                continue
            for name in includes(path):
                target = header_layer.get(name)
                if target and target != layer and target not in BELOW[layer]:
                    breaches.append(f"{os.path.relpath(path, root)}: {layer} includes {name} of {target}")

    # platform/ below the engine; the rasterizer below the window layer.
    platform_headers = {os.path.basename(p) for p in files_under(platform, HEADER_EXTS)}
    engine_headers = set(header_layer) - platform_headers
    win32 = os.path.join(platform, "win32")
    window_headers = {os.path.basename(p) for p in files_under(win32, HEADER_EXTS)}
    raster = os.path.join(platform, "rasterizer")
    other_headers = {os.path.basename(p) for p in files_under(platform, HEADER_EXTS, (win32,))}
    for path in files_under(platform, SOURCE_EXTS):
        for name in includes(path):
            if name in engine_headers:
                breaches.append(f"{os.path.relpath(path, root)}: platform includes {name} of Library")
            if path.startswith(raster + os.sep) and name in window_headers and name not in other_headers:
                breaches.append(f"{os.path.relpath(path, root)}: the rasterizer includes {name} of the window layer")
    return breaches


def self_test():
    cases = [
        ("Library/Source/Core/A.cpp", '#include "Surface.h"\n', "Core includes Surface.h of Pipe"),
        ("Library/Source/Files/B.cpp", '#include "Mesh.h"\n', "Files includes Mesh.h of Scene/Records"),
        ("Library/Source/Pipe/C.cpp", '#include "Scene.h"\n', "Pipe includes Scene.h of Scene"),
        ("Library/Source/DX9/G.cpp", '#include "Scene.h"\n', "DX9 includes Scene.h of Scene"),
        ("Library/Source/Math/H.cpp", '#include "KAVFile.h"\n', "Math includes KAVFile.h of Files"),
        ("Library/Source/Scene/Records/D.h", '#include "Surface.h"\n', "Scene/Records includes Surface.h of Pipe"),
        ("platform/d3d9/E.cpp", '#include "Surface.h"\n', "platform includes Surface.h of Library"),
        ("platform/rasterizer/F.cpp", '#include "WinWindow.h"\n', "the rasterizer includes WinWindow.h"),
    ]
    tree = {
        "Library/Source/Core/EngineObject.h": "",
        "Library/Source/Files/KAVFile.h": '#include "EngineObject.h"\n',
        "Library/Source/DX9/DX9Pipe.h": '#include "Surface.h"\n#include "Mesh.h"\n',
        "Library/Source/Pipe/Surface.h": '#include "EngineObject.h"\n#include "Mesh.h"\n',
        "Library/Source/Scene/Records/Mesh.h": '#include "EngineObject.h"\n',
        "Library/Source/Scene/Scene.h": '#include "Mesh.h"\n#include "Surface.h"\n',
        "Library/Source/Engine/Core.cpp": '#include "Scene.h"\n',
        "platform/win32/WinWindow.h": "",
        "platform/rasterizer/Raster.h": '#include "D3D9Types.h"\n',
        "platform/d3d9/D3D9Types.h": "",
    }
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

        for rel, text in tree.items():
            write(rel, text)
        if check(root):
            print("self-test: a tree that keeps every rule was reported:", check(root))
            failures += 1
        for rel, text, expected in cases:
            write(rel, text)
            found = check(root)
            if not any(expected in b for b in found):
                print(f"self-test: {rel} was not reported as '{expected}': {found}")
                failures += 1
            os.remove(os.path.join(root, rel))
    return 1 if failures else 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    breaches = check(sys.argv[1])
    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
