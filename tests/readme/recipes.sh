#!/usr/bin/env bash
# Runs the README's recipes as a new user would: in order, in a fresh copy of the checkout, each
# `sh` block as it is written. The blocks come from the README itself, so the two cannot drift.
# Markers in the README, HTML comments that do not show:
#   <!-- readme-test: skip, REASON -->          the next block is not run (the test suite, sudo)
#   <!-- readme-test: file NAME -->             the next block is NAME as the last command wrote it
#   <!-- readme-test: file NAME, its beginning -->   ... its first lines, the block ending in "..."
# The date line of a file is not compared. The replay's port 3335 is replaced with a free one, so
# the test runs beside other replays. The recipes must leave the checkout as they found it, but
# for the build folder.
#   recipes.sh SOURCE_DIR
set -euo pipefail
src=$(readlink -f "$1")
readme=$src/README.md
fail() { echo "FAIL: $*"; exit 1; }

if ! "$src/scripts/ensure-packages.sh" openocd:openocd srec_cat:srecord srec_cmp:srecord git:git; then
  echo "SKIP: the recipes need openocd, srecord and git"
  exit 77
fi

work=$(mktemp -d)
pgid=
cleanup() {
  # The recipes run in a process group of their own; a failed one may leave zelsim waiting.
  [ -z "$pgid" ] || kill -- "-$pgid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/clone" "$work/expected" "$work/tmp"

# A fresh copy of the checkout: the files git knows of, or would add, as they stand.
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$work/clone"
before=$(cd "$work/clone" && find . -path ./build -prune -o -type f -print | sort)

port=
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 30000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || fail "no free port found"

# The README into one script: its sh blocks in order, each file block a comparison at its place.
awk -v expected="$work/expected" -v port="$port" '
  function die(text) { print "README.md line " NR ": " text > "/dev/stderr"; bad = 1; exit 1 }
  /^<!-- readme-test:/ {
    if (pending != "") die("two markers for one block")
    if ($0 ~ /^<!-- readme-test: skip, [^>]+ -->$/) { pending = "skip"; next }
    if (match($0, /^<!-- readme-test: file [^ ,]+(, its beginning)? -->$/)) {
      pending = "file"; name = $4; sub(/,$/, "", name)
      part = ($0 ~ /its beginning/) ? "beginning" : "whole"
      next
    }
    die("unknown marker: " $0)
  }
  /^```/ && !inblock {
    inblock = 1
    lang = substr($0, 4)
    if (pending == "file") {
      files++
      out = expected "/" files
      printf "check_file %s %s %s\n", name, out, part
      printf "" > out
      mode = "file"
    } else if (lang == "sh" && pending != "skip") {
      blocks++
      printf "echo \"== README.md line %d\"\n", NR
      mode = "run"
    } else {
      mode = "none"
    }
    pending = ""
    next
  }
  /^```$/ && inblock { inblock = 0; if (mode == "file") close(out); next }
  inblock && mode == "run" { line = $0; gsub(/3335/, port, line); print line; next }
  inblock && mode == "file" { print > out; next }
  END {
    if (bad) exit 1
    if (inblock) die("a block is not closed")
    if (blocks < 3 || files < 1) die("found " blocks " recipes and " files " files only")
  }
' "$readme" >"$work/recipes.body" || fail "cannot read the recipes of README.md"

cat >"$work/recipes.sh" <<'PREAMBLE'
set -euo pipefail
dated='s|This file was made: [0-9/]+ [0-9:]+|This file was made: (date)|'
check_file() {  # NAME EXPECTED whole|beginning
  [ -f "$1" ] || { echo "FAIL: the recipes wrote no $1 in $PWD"; exit 1; }
  if [ "$3" = beginning ]; then
    [ "$(tail -n 1 "$2")" = "..." ] || { echo "FAIL: the beginning of $1 does not end in ..."; exit 1; }
    sed -i '$d' "$2"
    actual=$(head -n "$(wc -l <"$2")" "$1" | sed -E "$dated")
  else
    actual=$(sed -E "$dated" "$1")
  fi
  diff <(sed -E "$dated" "$2") <(echo "$actual") ||
    { echo "FAIL: $1 is not what README.md shows"; exit 1; }
  echo "== $1 is as README.md shows it"
}
PREAMBLE
cat "$work/recipes.body" >>"$work/recipes.sh"

set +e
(cd "$work/clone" && TMPDIR="$work/tmp" setsid bash "$work/recipes.sh" >"$work/log" 2>&1) &
pgid=$!
wait "$pgid"
status=$?
set -e
# What a failed recipe left running (zelsim waiting for a client) goes with the group's leader.
kill -- "-$pgid" 2>/dev/null || true
pgid=
if [ "$status" != 0 ]; then
  cat "$work/log"
  fail "the recipes ended with status $status"
fi
for said in "openocd: 0" "zelsim: 0" "the flash holds blink.hex" \
  "release.svf is the same, byte for byte" "40 files as the ledger says" \
  "80 serials, none twice" "refused, status 1" \
  "  field eeprom 0x10, 4 bytes: the largest counter value 250079, -us+ starts at 250080" \
  "  the unit list macs.txt: 6 of its 30 entries left for field eeprom 0x20"; do
  grep -qxF "$said" "$work/log" || { cat "$work/log"; fail "the recipes did not print '$said'"; }
done
# The replay is clean by zelsim's own report too.
report=$(find "$work/tmp" -name report.txt | head -n 1)
[ -n "$report" ] || fail "no zelsim report in the scratch folder"
grep -q "violations: 0" "$report" || fail "zelsim report: $(cat "$report")"

after=$(cd "$work/clone" && find . -path ./build -prune -o -type f -print | sort)
[ "$before" = "$after" ] ||
  fail "the recipes wrote into the checkout:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
[ -x "$work/clone/build/zelsim/zelsim" ] || fail "the first command did not build zelsim"
grep -c '^== README.md line' "$work/log" | sed 's/^/recipes run: /'
grep '^== .* is as README.md shows it' "$work/log"
echo "README recipes: ok"
