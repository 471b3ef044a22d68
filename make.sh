#!/bin/sh
# make, also where make is not installed yet (a fresh Debian): installs it, with what building
# needs, through tools/install-deps.sh, then runs make with the same arguments, so that
# `./make.sh run` and `./make.sh test` work wherever `make run` and `make test` would.
set -e
cd "$(dirname "$0")"
if ! command -v make >/dev/null 2>&1; then
  bash tools/install-deps.sh build
fi
exec make "$@"
