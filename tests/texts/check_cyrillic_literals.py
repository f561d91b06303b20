#!/usr/bin/env python3
"""Every Russian text the station shows or traces lives in res/strings.tsv: no C or C++ source
outside res/ and tests/ may hold a string or character literal with a Cyrillic letter, unless
the file is on the allow-list of files whose texts have not been moved yet. A listed file that
is clean, or gone, is a fault too, so the list only shrinks. The few files whose Russian is not
the station's (EXEMPT, each with its reason) are passed over; one that is gone or clean is a
fault too.

    check_cyrillic_literals.py <repository> <allow-list>
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
SKIPPED_TOP = {"res", "tests", "build", ".git"}
CYRILLIC = re.compile("[\u0400-\u04ff]")
STRING_PREFIXES = {"", "u8", "u", "U", "L"}
# Russian that is not the station's: the table holds what the station shows or traces, and
# ships in its Windows resources, so a tool's words or a demo file's contents stay out of it.
EXEMPT = {
    "tools/mklockerdb/demo_data.cpp":
        "data: the sheet names of the demo database, as the management program would store them",
    "tools/mklockerdb/mklockerdb_main.cpp":
        "a developer's tool, not built into the station: its own messages to its user",
}


def literals(text):
    """(line, literal) for each string and character literal of C/C++ source `text`; comments
    and the digit separators of numbers (1'000) are passed over."""
    found = []
    i, n, line = 0, len(text), 1

    def quoted(start, i):  # text[i] is the opening quote; returns the index past the closing one
        quote, i = text[i], i + 1
        while i < n and text[i] != quote and text[i] != "\n":
            i += 2 if text[i] == "\\" else 1
        found.append((line, text[start : i + 1]))
        return i + 1

    def raw(start, i):  # R"delimiter( ... )delimiter"
        open_paren = text.find("(", i)
        delimiter = text[i + 1 : open_paren]
        end = text.find(")" + delimiter + '"', open_paren)
        end = n if end < 0 else end + len(delimiter) + 2
        found.append((line, text[start:end]))
        return end

    while i < n:
        c = text[i]
        start = i
        if c == "\n":
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c.isdigit():  # a number, its separators and suffix included
            while i < n and (text[i].isalnum() or text[i] in "_.'"):
                i += 1
        elif c.isalpha() or c == "_":
            while i < n and (text[i].isalnum() or text[i] == "_"):
                i += 1
            word = text[start:i]
            if i < n and text[i] == '"' and word.endswith("R") and word[:-1] in STRING_PREFIXES:
                i = raw(start, i)
            elif i < n and text[i] in "\"'" and word in STRING_PREFIXES:
                i = quoted(start, i)
        elif c in "\"'":
            i = quoted(start, i)
        else:
            i += 1
        line += text.count("\n", start, i)
    return found


def sources(root):
    for top in sorted(os.listdir(root)):
        if top in SKIPPED_TOP or top.startswith("."):
            continue
        path = os.path.join(root, top)
        if os.path.isfile(path):
            if top.endswith(SOURCE_SUFFIXES):
                yield top
            continue
        for folder, dirs, files in os.walk(path):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def read_allow_list(path):
    allowed = []
    with open(path, encoding="utf-8") as f:
        for entry in f:
            entry = entry.split("#", 1)[0].strip()
            if entry:
                allowed.append(entry)
    return allowed


def main(root, allow_list_path):
    allowed = read_allow_list(allow_list_path)
    faults = []
    russian = set()
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            found = [(line, lit) for line, lit in literals(f.read()) if CYRILLIC.search(lit)]
        if not found:
            continue
        russian.add(path)
        if path not in allowed and path not in EXEMPT:
            for line, lit in found:
                lit = lit.replace("\n", "\\n")  # a raw literal's lines on one
                faults.append(f"{path}:{line}: {lit}: a text of the station belongs in "
                              "res/strings.tsv (see its head)")
    for path in allowed:
        if not os.path.exists(os.path.join(root, path)):
            faults.append(f"{allow_list_path}: {path}: no such file; take it off the list")
        elif path not in russian:
            faults.append(f"{allow_list_path}: {path}: has no Russian literal left; "
                          "take it off the list")
    for path in EXEMPT:
        if not os.path.exists(os.path.join(root, path)):
            faults.append(f"{path}: exempt but no such file; take it out of EXEMPT")
        elif path not in russian:
            faults.append(f"{path}: exempt but has no Russian literal; take it out of EXEMPT")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
