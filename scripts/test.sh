#!/bin/sh
# Builds brenvod and runs every test: unit tests and the system tests that
# run the real daemon on the simulated device, then all of them again built
# with the address and undefined-behaviour sanitizers, then the unit tests
# cross-built for arm64 and armv7 under qemu-user.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh cross
scripts/build.sh
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j2)
scripts/package-test.sh
# A short soak of every mode in the simulated device (100000 samples each).
scripts/soak.sh 100000
scripts/sanitize-test.sh
scripts/cross-test.sh
# A short run of every fuzz target (about 20 s each).
scripts/fuzz.sh 20
