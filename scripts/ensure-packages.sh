#!/usr/bin/env bash
# Installs the Debian packages that are missing, when run as root; as another user it only
# names them. Each argument is "test:package", where test is a command name or an absolute path
# that must exist (a file or a glob).
#   scripts/ensure-packages.sh cmake:cmake g++:g++ /usr/include/gtest/gtest.h:libgtest-dev
# Exit status 0 when everything is there afterwards, 1 when something is still missing.
set -uo pipefail
missing=()
for spec in "$@"; do
  probe=${spec%%:*}
  package=${spec#*:}
  if [ "${probe#/}" != "$probe" ]; then
    # shellcheck disable=SC2086 # globs are expanded on purpose
    compgen -G "$probe" >/dev/null || missing+=("$package")
  else
    command -v "$probe" >/dev/null 2>&1 || missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages (run as root to install them): ${missing[*]}"
  exit 1
fi
echo "installing: ${missing[*]}"
if [ -z "${VUDEZO_APT_UPDATED:-}" ]; then
  apt-get update -qq || exit 1
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
  >/dev/null || exit 1
exit 0
