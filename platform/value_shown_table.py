#!/usr/bin/env python3
# Writes value_shown_table.cpp: the characters value_shown writes by their
# number (\uXXXX) because they show nothing of themselves or change how the
# text around them reads. They are, from Unicode's data files:
#   - Default_Ignorable_Code_Point (DerivedCoreProperties.txt),
#   - every format character, General_Category Cf (UnicodeData.txt),
#   - the line and paragraph separators, Zl and Zp (UnicodeData.txt),
#   - the noncharacters, Noncharacter_Code_Point (PropList.txt).
# The build does not run this script; the table it writes is kept with the
# source. To rerun it after a new Unicode version (Debian: the unicode-data
# package puts the files in /usr/share/unicode):
#   python3 platform/value_shown_table.py /usr/share/unicode > platform/value_shown_table.cpp
import os
import re
import sys

ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"


def lines(name):
    with open(os.path.join(ucd, name), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield line


def property_points(name, prop):
    points = set()
    for line in lines(name):
        span, value = (field.strip() for field in line.split(";")[:2])
        if value != prop:
            continue
        lo, _, hi = span.partition("..")
        points.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return points


def category_points(categories):
    points, first = set(), None
    for line in lines("UnicodeData.txt"):
        fields = line.split(";")
        cp, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            first = cp
            continue
        lo = first if name.endswith(", Last>") else cp
        first = None
        if category in categories:
            points.update(range(lo, cp + 1))
    return points


def version():
    with open(os.path.join(ucd, "DerivedCoreProperties.txt"), encoding="utf-8") as f:
        found = re.search(r"DerivedCoreProperties-([0-9.]+)\.txt", f.readline())
    return found.group(1) if found else "unknown"


points = (property_points("DerivedCoreProperties.txt", "Default_Ignorable_Code_Point")
          | category_points({"Cf", "Zl", "Zp"})
          | property_points("PropList.txt", "Noncharacter_Code_Point"))
# What the table is kept for: a file whose tables lack these is not the one meant.
for must in [0x061C, 0x200B, 0x202E, 0x2066, 0xFEFF, 0x2028, 0x2029, 0xFDD0, 0x10FFFF, *range(0x0600, 0x0606),
             0x06DD, 0x070F, 0x0890, 0x0891, 0x08E2, 0x110BD, 0x110CD, *range(0x13430, 0x13440),
             *range(0xFFF9, 0xFFFC)]:
    assert must in points, hex(must)

ranges = []
for cp in sorted(points):
    if ranges and ranges[-1][1] == cp - 1:
        ranges[-1][1] = cp
    else:
        ranges.append([cp, cp])

print("// Written by platform/value_shown_table.py from Unicode %s's data files:" % version())
print("// do not edit; rerun the script (its head says how).")
print('#include "platform/value_text.h"')
print()
print("#include <algorithm>")
print("#include <iterator>")
print()
print("namespace {")
print()
print("struct Span {")
print("    uint32_t lo, hi;")
print("};")
print()
print("// Default-ignorable, format (Cf), line and paragraph separators, noncharacters.")
print("constexpr Span k_shown_by_number[] = {")
row = "   "
for lo, hi in ranges:
    item = " {0x%04X, 0x%04X}," % (lo, hi)
    if len(row) + len(item) > 116:
        print(row)
        row = "   "
    row += item
print(row)
print("};")
print()
print("}  // namespace")
print()
print("bool value_shown_by_number(uint32_t cp) {")
print("    const Span* end = std::end(k_shown_by_number);")
print("    const Span* s = std::lower_bound(std::begin(k_shown_by_number), end, cp,")
print("                                     [](const Span& span, uint32_t c) { return span.hi < c; });")
print("    return s != end && cp >= s->lo;")
print("}")
