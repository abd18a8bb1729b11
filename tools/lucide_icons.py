#!/usr/bin/env python3
"""Turns lucide-static's codepoint map into a sorted C++ table of icon names.

Usage: lucide_icons.py codepoints.json out.inc
"""
import json
import sys


def main():
    src, out = sys.argv[1], sys.argv[2]
    with open(src, encoding="utf-8") as f:
        points = json.load(f)
    rows = sorted((name, int(cp)) for name, cp in points.items())
    lines = ["// Generated from lucide-static's font/codepoints.json; do not edit.\n"]
    for name, cp in rows:
        lines.append('{"%s", 0x%X},\n' % (name, cp))
    with open(out, "w", encoding="utf-8") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
