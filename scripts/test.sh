#!/bin/sh
# Builds brenvod and runs every test: unit tests and the system tests that
# run the real daemon on the simulated device.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j2
