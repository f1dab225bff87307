#!/usr/bin/env bash
# The language files: English.ini is made from the defaults in the code,
# one key keeps one default, and the other files name only keys the code
# reads.
#   language_files.sh VXSIM_DIR SOURCE_DIR
set -uo pipefail
src=$2
py=/usr/bin/python3
[ -x "$py" ] || py=python3
script=$src/data/lang/make_english.py
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$py" "$script" --out "$tmp/English.ini" --other "$src/data/lang/German.ini" "$src/src/ui" ||
  fail "the code's texts or German.ini do not pass the check"
# Through a file: with pipefail, grep -q leaving early would fail a tr
# still writing into the pipe.
tr -d '\r' <"$tmp/English.ini" >"$tmp/English.txt"
grep -qx 'Scan=Scan' "$tmp/English.txt" || fail "English.ini lacks Actions/Scan"
grep -qx 'Welcome=Welcome to %s' "$tmp/English.txt" || fail "English.ini lacks Panel1/Welcome"

# One key read with two defaults is flagged; the same default twice is not.
mkdir -p "$tmp/code"
cat >"$tmp/code/a.cpp" <<'CPP'
auto a = ReadString("Panel9", "Same", "Same text");
auto b = ReadString("Panel9", "Same", "Same text");
auto c = TextRef{"Panel9", "Twice", "First text"};
auto d = ReadString("Panel9",
                    "Twice", "Second "
                             "text");
CPP
"$py" "$script" --out "$tmp/x.ini" "$tmp/code" 2>"$tmp/err" && fail "two defaults of one key passed"
grep -q 'Panel9/Twice: "First text"' "$tmp/err" || fail "the report does not name the key: $(cat "$tmp/err")"
grep -q 'Same' "$tmp/err" && fail "a key with one default was flagged"

# A translation of a key the code never reads is flagged.
printf '[Panel9]\nSame=Gleich\nGone=Weg\n' >"$tmp/Other.ini"
sed -i '/Twice/d; /"text"/d' "$tmp/code/a.cpp"
"$py" "$script" --other "$tmp/Other.ini" "$tmp/code" 2>"$tmp/err" && fail "an unknown key passed"
grep -q 'Panel9/Gone' "$tmp/err" || fail "the unknown key is not named"
echo "language files: ok"
