#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those that are missing.
# Arguments name the package sets to look at (default: build tests fuzz; `lint` has the tools of
# `make lint` and `make format`, `bench` the peers and the timer of `make bench-pty`). As root it
# runs apt-get itself, otherwise through sudo when there is one; failing both it names the packages
# to install. apt-get's own output goes to a log, and the screen gets one line per set installed.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A sets=(
  [build]="cmake g++ make pkg-config libpng-dev libchafa-dev libglib2.0-dev libutf8proc-dev"
  [tests]="libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pexpect python3-pyte
           python3-pytest libsixel-bin"
  [fuzz]="clang libclang-rt-14-dev"
  [lint]="clang-tidy clang-format"
  [bench]="chafa time"
)
wanted=("$@")
[[ ${#wanted[@]} -eq 0 ]] && wanted=(build tests fuzz)

declare -A missing=()
for set in "${wanted[@]}"; do
  if [[ ! -v "sets[$set]" ]]; then
    echo "install-deps.sh: no package set '$set' (there are: ${!sets[*]})" >&2
    exit 2
  fi
  for package in ${sets[$set]}; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing[$set]+="$package "
  done
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
# shellcheck disable=SC2206  # one word per package
all_missing=(${missing[*]})

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Please install these Debian packages: ${all_missing[*]}" >&2
  exit 1
fi

mkdir -p build
log=build/install-deps.log
: >"$log"
apt_get() {
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q "$@" </dev/null >>"$log" 2>&1
  then
    echo "apt-get $1 failed; the end of $log, without dpkg's progress lines:" >&2
    grep -v '^(Reading database' "$log" | tail -n 25 >&2
    exit 1
  fi
}

echo "Installing missing Debian packages (apt-get's output: $log)"
apt_get update
for set in "${wanted[@]}"; do
  [[ -v "missing[$set]" ]] || continue
  # shellcheck disable=SC2086  # the list splits into one argument per package
  apt_get install -y --no-install-recommends ${missing[$set]}
  echo "  $set: ${missing[$set]% }"
done
