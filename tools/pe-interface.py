#!/usr/bin/env python3
"""What a host and Windows see of a DLL, as text that can be compared.

    pe-interface.py [--objdump TOOL] [--windres TOOL] DLL [--expect FILE]

Prints the file format, the exports (ordinal and name), the DLLs it imports,
every resource (type, name, language), the string numbers of each string
table and the VERSIONINFO block. With --expect it compares that with FILE and
exits 1, showing the difference, when they differ.
"""
import argparse
import difflib
import re
import subprocess
import sys


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True, errors="replace").stdout


def exports_and_imports(objdump, dll):
    dump = run(objdump, "-p", dll)
    lines = []
    match = re.search(r"file format (\S+)", run(objdump, "-f", dll))
    lines.append("format " + (match.group(1) if match else "?"))
    base = re.search(r"Ordinal Base (\d+)", dump)
    base = int(base.group(1)) if base else 1
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n(.*?)\n\n", dump, re.S)
    if table:
        for row in table.group(1).splitlines():
            entry = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", row)
            if entry:
                lines.append("export %d %s" % (int(entry.group(1)) + base, entry.group(2)))
    for name in sorted({n.lower() for n in re.findall(r"DLL Name: (\S+)", dump)}):
        lines.append("import " + name)
    return lines


def resources(windres, dll):
    rc = run(windres, "-J", "coff", "-O", "rc", "-i", dll)
    lines = []
    # windres writes a comment with the type of the resources that follow,
    # one with the name of those that follow, then a LANGUAGE statement and
    # the text of each language.
    kind = name = "?"
    entry = None
    in_version = False
    for row in rc.splitlines():
        match = re.search(r"Type: (\S+)", row)
        if match:
            kind = match.group(1)
        match = re.search(r"Name: (.*?)\.?\s*\*/", row)
        if match:
            name = match.group(1)
        match = re.match(r"LANGUAGE (\d+), (\d+)", row)
        if match:
            entry = len(lines)
            lines.append("resource %s %s language %s,%s" % ((kind, name) + match.groups()))
            in_version = False
            continue
        if entry is None:
            continue
        if kind == "stringtable":
            match = re.match(r"\s+(\d+), ", row)
            if match:
                lines[entry] += (" strings " if "strings" not in lines[entry] else " ") + match.group(1)
        elif kind == "version" and row.strip():
            in_version = in_version or "VERSIONINFO" in row
            if in_version:
                lines.append("  " + row.rstrip())
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("--windres", default="i686-w64-mingw32-windres")
    parser.add_argument("--expect")
    parser.add_argument("dll")
    args = parser.parse_args()
    listing = exports_and_imports(args.objdump, args.dll) + resources(args.windres, args.dll)
    text = "\n".join(listing) + "\n"
    if not args.expect:
        sys.stdout.write(text)
        return 0
    with open(args.expect, encoding="utf-8") as f:
        expected = f.read()
    if expected == text:
        print("%s: %d lines as expected" % (args.dll, len(listing)))
        return 0
    sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), text.splitlines(True),
                                               args.expect, args.dll))
    return 1


if __name__ == "__main__":
    sys.exit(main())
