#!/usr/bin/env bash
# The project's one installer of Debian packages: the test command, the replay tests, the
# benchmark and the example all call it. Each argument is "probe:package", where the probe is a
# command name or an absolute path that must exist (a file or a glob):
#   scripts/ensure-packages.sh cmake:cmake g++:g++ /usr/include/gtest/gtest.h:libgtest-dev
# Missing packages are installed when run as root; as another user, or without apt-get, they
# are only named. Exit status 0 when everything is there afterwards, 1 when something is still
# missing.
#
# Tests run in parallel and may all ask at once: one of them installs, holding a lock, and the
# others wait for it and find their packages there. The package lists are fetched (apt-get
# update) at most once a call: first when there are none, as on a fresh machine, else only when
# an install from the lists at hand fails.
set -uo pipefail

# The packages of the arguments whose probes fail, one a line.
missing_packages() {
  local requirement probe
  for requirement in "$@"; do
    probe=${requirement%%:*}
    if [ "${probe#/}" != "$probe" ]; then
      compgen -G "$probe" >/dev/null || echo "${requirement#*:}"
    else
      command -v "$probe" >/dev/null 2>&1 || echo "${requirement#*:}"
    fi
  done | sort -u
}

missing=$(missing_packages "$@")
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages (run as root to install them):" $missing
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "missing packages (there is no apt-get to install them):" $missing
  exit 1
fi

install() {
  # shellcheck disable=SC2086 # one word a package
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $1 >/dev/null 2>&1
}

(
  flock 9
  # Another caller may have installed them while this one waited.
  still=$(missing_packages "$@")
  [ -z "$still" ] && exit 0
  echo "installing:" $still
  if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    apt-get update -qq >/dev/null 2>&1 && install "$still"
  else
    install "$still" || { apt-get update -qq >/dev/null 2>&1 && install "$still"; }
  fi
) 9>"${TMPDIR:-/tmp}/vudezo-packages.lock"

missing=$(missing_packages "$@")
[ -z "$missing" ] && exit 0
echo "could not install:" $missing
exit 1
