#!/usr/bin/env python3
"""Writes "English.ini" from the English defaults the code passes with each
text (ReadString("Section", "Key", "Default") and TextRef{...}), and checks
that a key keeps one default and that other language files name only keys
the code knows.

    make_english.py [--out English.ini] [--other German.ini ...] SOURCE_DIR...

Exit status 1 when a key has two defaults (outside the known list) or a
language file names a key the code never reads.
"""
import argparse
import os
import re
import sys

LITERAL = r'"(?:[^"\\\n]|\\.)*"'
CALL = re.compile(r'(?:ReadString|TextRef)\s*[({]\s*(' + LITERAL + r')\s*,\s*(' + LITERAL + r')\s*,\s*((?:'
                  + LITERAL + r'\s*)+)[,)}]')

# Keys read with different defaults on purpose: one translation serves
# every place that reads them.
SHARED_KEYS = {("Panel2", "Date")}


def c_string(literals):
    out = bytearray()
    for lit in re.findall(LITERAL, literals):
        body = lit[1:-1]
        i = 0
        while i < len(body):
            ch = body[i]
            if ch == "\\":
                nxt = body[i + 1]
                if nxt == "x":
                    m = re.match(r"[0-9A-Fa-f]{1,2}", body[i + 2:])
                    out.append(int(m.group(0), 16))
                    i += 2 + len(m.group(0))
                    continue
                out += {"n": b"\n", "r": b"\r", "t": b"\t"}.get(nxt, nxt.encode())
                i += 2
                continue
            out += ch.encode("utf-8")
            i += 1
    return out.decode("utf-8")


def collect(dirs):
    texts = {}
    problems = []
    for d in dirs:
        for root, _, files in os.walk(d):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    source = f.read()
                for m in CALL.finditer(source):
                    section, key, default = c_string(m.group(1)), c_string(m.group(2)), c_string(m.group(3))
                    where = "%s:%d" % (path, source.count("\n", 0, m.start()) + 1)
                    known = texts.get((section, key))
                    if known is None:
                        texts[(section, key)] = (default, where)
                    elif known[0] != default and (section, key) not in SHARED_KEYS:
                        problems.append('%s/%s: "%s" at %s, "%s" at %s' % (section, key, known[0], known[1],
                                                                          default, where))
    return texts, problems


def read_ini_keys(path):
    keys, section = set(), None
    with open(path, encoding="utf-8-sig") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif "=" in line and section and not line.startswith(";"):
                keys.add((section, line.split("=", 1)[0].strip()))
    return keys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out")
    ap.add_argument("--other", action="append", default=[])
    ap.add_argument("dirs", nargs="+")
    args = ap.parse_args()
    texts, problems = collect(args.dirs)
    for problem in problems:
        print("one key, two defaults: " + problem, file=sys.stderr)
    for other in args.other:
        for section, key in sorted(read_ini_keys(other) - set(texts)):
            problems.append("%s: %s/%s is not read by the code" % (other, section, key))
            print(problems[-1], file=sys.stderr)
    if args.out:
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        lines = []
        for section in sorted({s for s, _ in texts}):
            lines.append("[%s]" % section)
            for (s, key), (default, _) in sorted(texts.items()):
                if s == section:
                    lines.append("%s=%s" % (key, default.replace("\r", "\\r").replace("\n", "\\n")))
            lines.append("")
        with open(args.out, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("\n".join(lines))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
