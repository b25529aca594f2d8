#!/usr/bin/env bash
# The manual pages as the build configured them must render without a single warning, in groff
# (what man uses here) and in mandoc's lint, which also flags style faults.
#   man_lint.sh MAN_DIR
set -uo pipefail
dir=$1
for tool in groff mandoc; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
pages=("$dir"/*.1)
[ -e "${pages[0]}" ] || { echo "FAIL: no manual pages in $dir"; exit 1; }
bad=0
for page in "${pages[@]}"; do
  out=$(groff -ww -z -man "$page" 2>&1) || bad=1
  [ -z "$out" ] || { echo "groff on $page:"; echo "$out"; bad=1; }
  out=$(mandoc -T lint "$page" 2>&1) || bad=1
  [ -z "$out" ] || { echo "mandoc on $page:"; echo "$out"; bad=1; }
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || { echo "$page lacks the section $section"; bad=1; }
  done
  grep -q '@[A-Z_]*@' "$page" && { echo "$page keeps an unfilled @VARIABLE@"; bad=1; }
  echo "$(basename "$page"): $([ $bad = 0 ] && echo clean || echo faults)"
done
exit $bad
