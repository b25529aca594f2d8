#!/usr/bin/env bash
# vudezo.exe must import system DLLs only: the C++ runtime, libgcc and winpthread are linked in;
# bcrypt (the random source) and advapi32 (owner-only files) are in every Windows since Vista.
#   imports_test.sh OBJDUMP VUDEZO_EXE
set -euo pipefail
objdump=$1 exe=$2
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f)
[ -n "$dlls" ] || { echo "FAIL: no imports read from $exe"; exit 1; }
bad=$(grep -viE '^(kernel32|msvcrt|shell32|bcrypt|advapi32)\.dll$' <<<"$dlls" || true)
[ -z "$bad" ] || { echo "FAIL: $exe needs DLLs that Windows does not have:"; echo "$bad"; exit 1; }
echo "imports: $(paste -sd' ' <<<"$dlls")"
