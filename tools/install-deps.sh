#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those that are missing.
# Arguments name the package sets to look at (default: build tests):
#   build          the program: make, cmake, g++ and the libraries
#   tests          GoogleTest, Google Benchmark, Python with pexpect, pyte and pytest, sixel2png
#   clang          the clang that CXX names: clang++ is the release's default clang (package
#                  clang), clang++-N is clang N (package clang-N); any other CXX means clang++
#   clang-runtime  that clang and its sanitizer and libFuzzer runtime (`make fuzz`)
#   lint, bench    the tools of `make lint` and `make format`; the peers and timer of `make bench-pty`
# No name here belongs to one release. The runtime's package is asked of apt for the installed
# clang's version N: libclang-rt-N-dev where apt offers it (Debian 12 and later, Ubuntu 24.04),
# otherwise libclang-common-N-dev, which holds it on older releases (Ubuntu 22.04).
# As root it runs apt-get itself, otherwise through sudo when there is one; failing both it names
# the packages and the apt-get command to install them, and fails. apt-get's own output goes to a
# log, and the screen gets one line per set installed.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${CXX:-clang++}
[[ ${cxx##*/} == clang++* ]] || cxx=clang++
if [[ ${cxx##*/} =~ ^clang\+\+-([0-9]+)$ ]]; then
  clang_package=clang-${BASH_REMATCH[1]}
else
  clang_package=clang
fi

declare -A sets=(
  [build]="cmake g++ make pkg-config zlib1g-dev libchafa-dev libglib2.0-dev libutf8proc-dev
           libncurses-dev"
  [tests]="libpng-dev libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pexpect python3-pyte
           python3-pytest libsixel-bin"
  [clang]="$clang_package"
  [clang-runtime]="$clang_package"
  [lint]="clang-tidy clang-format"
  [bench]="chafa time"
)
wanted=("$@")
[[ ${#wanted[@]} -eq 0 ]] && wanted=(build tests)

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]; }

# Whether the clang finds its sanitizer and libFuzzer runtime, wherever the release puts it.
runtime_present() {
  local dir
  dir=$("$cxx" -print-resource-dir 2>/dev/null) || return 1
  [[ -n $(find "$dir/lib" -name 'libclang_rt.fuzzer*' -print -quit 2>/dev/null) &&
     -n $(find "$dir/lib" -name 'libclang_rt.asan*' -print -quit 2>/dev/null) ]]
}

# The package of that runtime, from the clang's version N (its own, or, before it is installed,
# the version its package depends on); nothing when apt cannot tell.
runtime_package() {
  local major=""
  if command -v "$cxx" >/dev/null 2>&1; then
    major=$("$cxx" --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  elif [[ $clang_package == clang-* ]]; then
    major=${clang_package#clang-}
  else
    major=$(apt-cache depends "$clang_package" 2>/dev/null |
      sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  [[ -n $major ]] || return 0
  if apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
    echo "libclang-rt-$major-dev"
  else
    echo "libclang-common-$major-dev"
  fi
}

declare -A missing=()
runtime_wanted=0
for set in "${wanted[@]}"; do
  if [[ ! -v "sets[$set]" ]]; then
    echo "install-deps.sh: no package set '$set' (there are: ${!sets[*]})" >&2
    exit 2
  fi
  [[ $set == clang-runtime ]] && runtime_wanted=1
  for package in ${sets[$set]}; do
    installed "$package" || missing[$set]+="$package "
  done
done
# The runtime's package is known for sure only with the clang and apt's lists in place, so it is
# chosen after the rest is installed.
runtime_later=0
[[ $runtime_wanted -eq 1 ]] && ! runtime_present && runtime_later=1
[[ ${#missing[@]} -eq 0 && $runtime_later -eq 0 ]] && exit 0
# shellcheck disable=SC2206  # one word per package
all_missing=(${missing[*]})

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  if [[ $runtime_later -eq 1 ]]; then
    runtime=$(runtime_package)
    [[ -n $runtime ]] && all_missing+=("$runtime")
  fi
  echo "These Debian packages are missing: ${all_missing[*]}" >&2
  echo "Install them as root, then run the command again:" >&2
  echo "  apt-get update && apt-get install ${all_missing[*]}" >&2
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
  unset "missing[$set]"
done
if [[ $runtime_later -eq 1 ]] && ! runtime_present; then
  runtime=$(runtime_package)
  [[ -n $runtime ]] && apt_get install -y --no-install-recommends "$runtime"
  if ! runtime_present; then
    echo "install-deps.sh: $cxx still finds no sanitizer and libFuzzer runtime" \
      "(${runtime:-apt names no package for it})" >&2
    exit 1
  fi
  echo "  clang-runtime: $runtime"
fi
