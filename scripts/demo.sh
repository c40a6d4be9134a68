#!/bin/sh
# Builds brenvod and shows its start-up on this host.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
build/brenvod || true
