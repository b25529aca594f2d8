#!/usr/bin/env bash
# Builds the Debian package from the build folder, checks its name, control fields, file list,
# copyright file and changelog, has lintian check it (an error fails the test; the warnings are
# listed), installs it with dpkg into a scratch root and runs the tool from there.
#   package_test.sh CPACK BUILD_DIR VERSION HAS_ZELSIM STATIC LICENSE CHANGELOG SCRATCH
set -euo pipefail
cpack=$1 build=$2 version=$3 has_zelsim=$4 static=$5 license=$6 changelog=$7 scratch=$8
for tool in dpkg dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/empty"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
arch=$(dpkg --print-architecture)
# The changelog's first entry names the package's version: the project's, with a Debian revision.
debian_version=$(sed -n '1s/^vudezo (\([^)]*\)) .*/\1/p' "$changelog")
[[ "$debian_version" =~ ^"$version"-[0-9]+$ ]] ||
  fail "the first entry of $changelog is '$(head -n 1 "$changelog")', not vudezo ($version-N)"
deb="$scratch/out/vudezo_${debian_version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(cd "$scratch/out" && ls ./*.deb)"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vudezo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$debian_version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
grep -Eqx 'VUDezo [^<>]+ <[^@<> ]+@[^@<> ]+>' <<<"$(field Maintainer)" ||
  fail "Maintainer does not name the project: $(field Maintainer)"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long part"
awk 'length > 80 { exit 1 }' <<<"$description" || fail "Description has lines over 80 characters"
# Every dependency must name a package that this machine has, in a version that satisfies it;
# libc6 and libstdc++6 are what a C++ program needs at the least.
depends=$(field Depends)
for lib in libc6 libstdc++6; do
  grep -q "\\b$lib (>= " <<<"$depends" || fail "Depends lacks $lib: $depends"
done
while read -r name op ver; do
  have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "Depends names $name, not installed here"
  [ -z "$op" ] || dpkg --compare-versions "$have" "${op#(}" "${ver%)}" ||
    fail "Depends asks $name $op $ver, this machine has $have"
done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//')

# File list: exactly these files, owned by root, programs executable, data not.
expected=(./usr/bin/vudezo ./usr/share/vudezo/devices.cfg ./usr/share/man/man1/vudezo.1.gz
  ./usr/share/doc/vudezo/copyright ./usr/share/doc/vudezo/changelog.Debian.gz)
if [ "$has_zelsim" = 1 ]; then
  expected+=(./usr/bin/zelsim ./usr/share/man/man1/zelsim.1.gz)
fi
# lintian is told why the static tool is static, and only when it is.
if [ "$static" = 1 ]; then expected+=(./usr/share/lintian/overrides/vudezo); fi
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$want" ] || fail "package files differ:"$'\n'"$(diff <(echo "$want") <(echo "$actual"))"
awk '$2 != "root/root" { exit 1 }' <<<"$listing" || fail "files not owned by root:"$'\n'"$listing"
awk '$1 ~ /^d/ { next }
     $6 ~ /\/bin\// && $1 != "-rwxr-xr-x" { exit 1 }
     $6 !~ /\/bin\// && $1 != "-rw-r--r--" { exit 1 }' <<<"$listing" ||
  fail "wrong modes:"$'\n'"$listing"

# The copyright file in Debian's machine-readable form, its licence text LICENSE's word for word.
unpacked="$scratch/unpacked"
dpkg-deb -x "$deb" "$unpacked"
copyright="$unpacked/usr/share/doc/vudezo/copyright"
head -n 1 "$copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: $(head -n 1 "$copyright")"
for line in 'Files: \*' 'Copyright: 2026 The VUDezo developers' 'License: Expat'; do
  grep -qx "$line" "$copyright" || fail "copyright lacks '$line'"
done
diff <(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
  <(sed -n '/^Permission is hereby granted/,$p' "$license") ||
  fail "the licence text of the copyright file is not LICENSE's"
zcmp "$unpacked/usr/share/doc/vudezo/changelog.Debian.gz" "$changelog" ||
  fail "the packaged changelog is not $changelog"

# lintian: no error. It also checks the compression of the changelog and the manual pages, the
# copyright file's place and the maintainer's address. What it warns of is listed, for the note.
if command -v lintian >/dev/null; then
  lintian --fail-on error --display-info "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log"; fail "lintian reports errors"; }
  warnings=$(grep -c '^W: ' "$scratch/lintian.log" || true)
  echo "lintian: no errors, $warnings warnings"
  grep -E '^[WI]: ' "$scratch/lintian.log" | sed 's/^/  /' || true
else
  lintian_missing=1
fi

# Install with dpkg into a scratch root; its database must then list the same files.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb" \
  >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i"; }
dpkg --root="$root" -s vudezo | grep -qx "Status: install ok installed" || fail "dpkg -s"
for f in "${expected[@]}"; do
  [ -f "$root/${f#./}" ] || fail "dpkg did not install ${f#./}"
done
zcmp "$root/usr/share/man/man1/vudezo.1.gz" "$build/man/vudezo.1" ||
  fail "the packaged manual page differs from the configured one"

# The packaged tool, run from an empty folder, reads the device file of the package.
out=$(cd "$scratch/empty" && "$root/usr/bin/vudezo" -h) || true
grep -qx "VUDezo v$version" <<<"$out" || fail "packaged tool's banner is not VUDezo v$version"
[ "$(tail -n 1 <<<"$out")" = " $(grep -o '[^,]*$' "$root/usr/share/vudezo/devices.cfg" |
  tail -n +2 | paste -sd' ' | sed 's/ /  /g') " ] || fail "packaged tool lists: $(tail -n 1 <<<"$out")"

rm -rf "$scratch"
if [ -n "${lintian_missing:-}" ]; then
  echo "SKIP: $(basename "$deb") is good, but lintian is not installed to check it"
  exit 77
fi
echo "$(basename "$deb"): ok"
