#!/usr/bin/env python3
"""Checks the version resources and application manifests of a Windows build: kestrun.exe,
test.exe and the stand-in engine library carry the project's version (from CMakeLists.txt), the
product name, a description, their original file name and a copyright; both programs carry a
manifest that runs them as the invoking user and names the supported systems from Vista to 11,
and test.exe asks for common controls 6.

Usage: tests/check_resources.py BUILD_FOLDER
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RT_VERSION, RT_MANIFEST = 16, 24
SUPPORTED_OS = {
    "e2011457-1546-43c5-a5fe-008deee3d3f0": "Vista",
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a": "7",
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38": "8",
    "1f676c76-80e1-4239-95bb-83d0f6d0da78": "8.1",
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a": "10 and 11",
}


def project_version():
    with open(os.path.join(HERE, "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(kestrun VERSION ([0-9.]+)", f.read()).group(1) + ".0"


def resources(data):
    """Returns {type id: first data blob} of the PE file's resource table."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "no PE file"
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = [struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8) for i in range(sections)]

    def offset(rva):
        for vsize, vaddr, rawsize, rawptr in table:
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rva - vaddr + rawptr
        raise ValueError("rva outside the sections")

    base = offset(rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<HH", data, base + at + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", data, base + at + 16 + 8 * i)

    found = {}
    for type_id, type_at in entries(0):
        name_id, name_at = next(entries(type_at & 0x7FFFFFFF))
        _, lang_at = next(entries(name_at & 0x7FFFFFFF))
        rva, size = struct.unpack_from("<II", data, base + lang_at)
        found[type_id] = data[offset(rva):offset(rva) + size]
    return found


def version_strings(block):
    """The String entries of the StringFileInfo of a version resource."""
    strings = {}
    text = block.decode("utf-16-le", errors="replace")
    for key in ("CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                "OriginalFilename", "ProductName", "ProductVersion"):
        m = re.search(key + "\0+([^\0]*)\0", text)
        if m:
            strings[key] = m.group(1)
    fixed = block.find(b"\xbd\x04\xef\xfe")
    ms, ls = struct.unpack_from("<II", block, fixed + 8)
    strings["fixed"] = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return strings


def check(build):
    version = project_version()
    problems = []
    for name, program, controls in (("kestrun.exe", True, False), ("test.exe", True, True),
                                    ("idapi32.dll", False, False)):
        path = os.path.join(build, name)
        with open(path, "rb") as f:
            found = resources(f.read())
        if RT_VERSION not in found:
            problems.append("%s: no version resource" % name)
            continue
        strings = version_strings(found[RT_VERSION])
        expected = {"FileVersion": version, "ProductVersion": version, "fixed": version,
                    "ProductName": "Kestrun", "OriginalFilename": name}
        for key, value in expected.items():
            if strings.get(key) != value:
                problems.append("%s: %s is %r, expected %r" % (name, key, strings.get(key), value))
        for key in ("FileDescription", "LegalCopyright"):
            if not strings.get(key):
                problems.append("%s: no %s" % (name, key))
        manifest = found.get(RT_MANIFEST, b"").decode("utf-8", errors="replace")
        if not program:
            continue
        if 'level="asInvoker"' not in manifest:
            problems.append("%s: the manifest does not run it as the invoking user" % name)
        for guid, system in SUPPORTED_OS.items():
            if guid not in manifest.lower():
                problems.append("%s: the manifest does not name Windows %s" % (name, system))
        has_controls = "Microsoft.Windows.Common-Controls" in manifest and 'version="6.0.0.0"' in manifest
        if has_controls != controls:
            problems.append("%s: common controls 6 %s" % (name, "missing" if controls else "not expected"))
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    problems = check(sys.argv[1])
    for problem in problems:
        print(problem)
    print("resources: %s" % ("FAILED" if problems else "OK"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
