#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk, the shell-link format) starts, one item a line:
the target's path, the working folder, the arguments (an empty line for what it lacks).
    python3 scripts/windows/shell-link.py Keyvane.lnk
The target comes from the link's LinkInfo (the local base path and the common path suffix),
which the shell writes for every shortcut to a file on a local drive; a link without it is
refused (exit code 1)."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, \
    HAS_ICON_LOCATION, IS_UNICODE = (1 << i for i in range(8))
VOLUME_ID_AND_LOCAL_BASE_PATH = 1


def c_string(data, at, wide):
    if wide:
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    return data[at:data.index(b"\0", at)].decode("cp1252", "replace")  # the ANSI code page


def parse(data):
    size, = struct.unpack_from("<I", data, 0)
    if size != 0x4C or data[4:20] != bytes.fromhex("0114020000000000c000000000000046"):
        raise ValueError("not a shell link")
    flags, = struct.unpack_from("<I", data, 0x14)
    at = size
    if flags & HAS_ID_LIST:
        id_size, = struct.unpack_from("<H", data, at)
        at += 2 + id_size
    target = None
    if flags & HAS_LINK_INFO:
        info_size, header_size, info_flags, _, base_at, _, suffix_at = \
            struct.unpack_from("<7I", data, at)
        if info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
            if header_size >= 0x24:
                base_w, suffix_w = struct.unpack_from("<2I", data, at + 28)
                target = c_string(data, at + base_w, True) + c_string(data, at + suffix_w, True)
            else:
                target = c_string(data, at + base_at, False) + c_string(data, at + suffix_at, False)
        at += info_size
    strings = {}
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION):
        if flags & flag:
            count, = struct.unpack_from("<H", data, at)
            at += 2
            if flags & IS_UNICODE:
                strings[flag] = data[at:at + 2 * count].decode("utf-16-le")
                at += 2 * count
            else:
                strings[flag] = data[at:at + count].decode("cp1252", "replace")
                at += count
    if target is None:
        raise ValueError("the link names no path on a local drive")
    return target, strings.get(HAS_WORKING_DIR, ""), strings.get(HAS_ARGUMENTS, "")


if __name__ == "__main__":
    try:
        with open(sys.argv[1], "rb") as f:
            for item in parse(f.read()):
                print(item)
    except (OSError, ValueError, struct.error, IndexError) as e:
        print(f"{sys.argv[1]}: {e}", file=sys.stderr)
        sys.exit(1)
