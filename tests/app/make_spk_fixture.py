#!/usr/bin/env python3
"""Writes a revision-4 language pack byte by byte with struct, independently of the
program's writer, for the test that compares the two. The pack's content is fixed here
and mirrored by the test."""
import struct
import sys

SIGNATURE = b"QOR LANGUAGE FILE"


def record(tag, payload):
    return struct.pack("<II", len(payload) + 8, tag) + payload + struct.pack("<I", len(payload) + 12)


def text(tag, s):
    return record(tag, s.encode("utf-8"))


def integer(tag, v):
    return record(tag, struct.pack("<i", v))


def main(out):
    records = [
        integer(0, (4 << 16) | 0x0407),
        text(1, "Deutsch"), text(2, "Deutsch (Deutschland)"), text(3, "German"), text(4, ""),
        record(5, b"BM\x00\x01"),
        integer(512, (2 << 24) | (1 << 16) | (3 << 10) | 17),
        integer(516, 0), text(517, ""), text(518, ""),
        text(513, ""), text(514, "DejaVu Sans"), integer(515, 0), integer(516, 8),
        # a component with caption and hint (translated, ShowHint set) and no list
        text(528 + 2, "Frm_Options.Burn_On_Dvd"), integer(768, 1),
        text(1 | 0x20, "Nach dem Erstellen brennen"), text(2 | 0x10 | 0x20, "Brennt die DVD"), text(0, ""),
        # a text store: a list only, with an escaped line break
        text(528 + 1, "Frm_AuteurMain.Txt_Messages"), integer(768, 0), text(0, ""), text(0, ""),
        text(3 | 0x20, "Übersetzt\r\nZwei\\nZeilen"),
    ]
    data = SIGNATURE + struct.pack("<I", len(records)) + b"".join(records)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
