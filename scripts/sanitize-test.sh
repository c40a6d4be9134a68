#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-san/ (or $SANITIZE_BUILD_DIR) and runs the whole test suite there,
# the sanitized daemon in the simulated device included.
set -eu
cd "$(dirname "$0")/.."
build="${SANITIZE_BUILD_DIR:-build-san}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBRENVOD_SANITIZE=ON -DBRENVOD_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j2
