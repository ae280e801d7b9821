#!/usr/bin/env python3
"""Writes platform/gb18030_table.inc, the four-byte half of the program's text codec.

Run once (python3 scripts/gen-gb18030-table.py > platform/gb18030_table.inc); the output is
committed. It asks Python's own gb18030 codec for the character of every four-byte code of
the Basic Multilingual Plane (the standard's ranges table, 39,420 codes from 81 30 81 30 to
84 31 A4 39) and writes the consecutive runs. The supplementary planes need no table: they
follow the linear formula from 90 30 81 30.

One, two-byte codes stay with code page 936, and 80 of those differ from GB18030: where
GB18030 gives a two-byte code to a standard character (a CJK radical, an ideographic
description character, a CJK Extension A character, U+01F9), code page 936 holds a
private-use character there, which GB18030 gives a four-byte code instead. The program keeps
936's meaning of the two-byte code (GBK files stay byte-identical), so the standard character
takes the four-byte code of its private-use partner: kStandardForPrivate.
"""
import sys

BMP_CODES = 39420  # 81 30 81 30 .. 84 31 A4 39


def four_bytes(index):
    b4 = index % 10
    index //= 10
    b3 = index % 126
    index //= 126
    b2 = index % 10
    b1 = index // 10
    return bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])


def is_private(c):
    return 0xE000 <= c <= 0xF8FF


def cp936_private_pairs():
    """(two-byte code, the private-use character code page 936 holds there) for the codes
    where GB18030 may hold a standard character: A8BF, A989..A995 and FE50..FEA0 (no FE7F),
    each run numbered on in code order, as Microsoft's table (and Wine's) has it."""
    pairs = [(b"\xA8\xBF", 0xE7C8)]
    pairs += [(bytes([0xA9, 0x89 + k]), 0xE7E7 + k) for k in range(0x95 - 0x89 + 1)]
    trails = [t for t in range(0x50, 0xA1) if t != 0x7F]
    pairs += [(bytes([0xFE, t]), 0xE815 + k) for k, t in enumerate(trails)]
    return pairs


def main():
    chars = [ord(four_bytes(i).decode("gb18030")) for i in range(BMP_CODES)]
    index_of = {c: i for i, c in enumerate(chars)}
    ranges = []
    for i, c in enumerate(chars):
        if ranges and c == ranges[-1][1] + (i - ranges[-1][0]):
            continue
        ranges.append((i, c))
    swaps = []
    for code, private in cp936_private_pairs():
        standard = ord(code.decode("gb18030"))
        if is_private(standard):
            continue  # GB18030 agrees with 936 here
        swaps.append((index_of[private], standard))
    swaps.sort()
    out = sys.stdout
    out.write("// Made by scripts/gen-gb18030-table.py from Python %d.%d's gb18030 codec; do not edit.\n"
              % sys.version_info[:2])
    out.write("// {first four-byte index, its code point}: each run goes on one for one to the next.\n")
    out.write("constexpr FourByteRun kBmpRuns[] = {\n")
    for i, c in ranges:
        out.write("    {%d, 0x%04X},\n" % (i, c))
    out.write("};\n\n")
    out.write("// {four-byte index of a private-use character that code page 936 holds in two bytes,\n"
              "//  the standard character that GB18030 holds in those two bytes}, by index.\n")
    out.write("constexpr FourByteRun kStandardForPrivate[] = {\n")
    for i, c in swaps:
        out.write("    {%d, 0x%04X},\n" % (i, c))
    out.write("};\n")
    print("%d runs, %d swaps" % (len(ranges), len(swaps)), file=sys.stderr)


main()
