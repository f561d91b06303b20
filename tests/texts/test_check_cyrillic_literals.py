#!/usr/bin/env python3
"""The literal check on a small tree: what it must name, what it must pass over, and the
allow-list's stale entries."""
import contextlib
import io
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_cyrillic_literals as check  # noqa: E402

TREE = {
    # Comments, numbers with separators and Latin literals hold nothing to name.
    "core/clean.cpp": "// \"Текст\" in a comment\n/* 'ж'\n \"ещё\" */ int n = 1'000'000;\n"
                      "const char* s = \"ok\"; char c = 'x'; // ' \" stray quotes\n"
                      "int k = 10'000; // \"Жук\" isn't a text\n",
    # Each kind of literal, on its own line; the raw one spans lines and hides a quote.
    "core/texts.cpp": "auto a = u\"Карта\";\nauto b = QStringLiteral(\"Шкафчик\");\n"
                      "auto c = R\"x(a \"\n)\" Текст)x\";\nauto d = u'ё';\nauto e = u8\"\\\"Ж\";\n",
    "core/listed.h": "inline const char16_t* k = u\"норма\";\n",
    "core/cleaned.cpp": "int x = 0; // was \"норма\"\n",
    "res/table.cpp": "auto t = u\"Карта\";\n",
    "tests/case.cpp": "auto t = u\"Карта\";\n",
    "core/notes.txt": "\"Карта\"\n",
    # Exempt: passed over while it holds Russian, named once it holds none or is gone.
    "tools/demo.cpp": "auto n = \"Персонал\";\n",
    "tools/clean.cpp": "auto n = \"Staff\";\n",
}
EXEMPT = {"tools/demo.cpp": "data", "tools/clean.cpp": "data", "tools/gone.cpp": "data"}
ALLOW = "# only shrinks\ncore/listed.h\ncore/cleaned.cpp  # moved already\ncore/gone.cpp\n"


def main():
    with tempfile.TemporaryDirectory() as root:
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        allow = os.path.join(root, "allow.txt")
        with open(allow, "w", encoding="utf-8") as f:
            f.write(ALLOW)
        out = io.StringIO()
        check.EXEMPT = EXEMPT
        with contextlib.redirect_stdout(out):
            rc = check.main(root, allow)
    got = sorted(line.split(": ")[0] if not line.startswith(allow) else line.split(": ")[1]
                 for line in out.getvalue().splitlines())
    expected = sorted(["core/texts.cpp:1", "core/texts.cpp:2", "core/texts.cpp:3",
                       "core/texts.cpp:5", "core/texts.cpp:6", "core/cleaned.cpp",
                       "core/gone.cpp", "tools/clean.cpp", "tools/gone.cpp"])
    if rc != 1 or got != expected:
        print(out.getvalue())
        print(f"expected {expected}, got {got} (exit {rc})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
