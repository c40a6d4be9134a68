#!/bin/sh
# Builds the daemon and its unit tests for arm64 and armv7 with Debian's cross
# compilers and runs the tests under qemu-user through ctest.
#
#   scripts/cross-test.sh                      both targets
#   scripts/cross-test.sh arm-linux-gnueabihf  one target
#
# Environment: CROSS_BUILD_DIR (default build-cross), JOBS (default 2).
# Missing packages are installed with apt-get (needs root). The simulated
# device and the benchmarks are not built: they need libfuse3 and Google
# Benchmark for the target, and qemu-user does not pass the input device
# name query through, so the system tests stay native.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_root=${CROSS_BUILD_DIR:-$root/build-cross}
jobs=${JOBS:-2}
targets=${*:-aarch64-linux-gnu arm-linux-gnueabihf}

qemu_for() {
    case $1 in
    aarch64-*) echo qemu-aarch64 ;;
    arm-*) echo qemu-arm ;;
    *) echo "cross-test: unknown target $1" >&2; exit 2 ;;
    esac
}

missing=""
for target in $targets; do
    command -v "$target-g++" >/dev/null || missing="$missing g++-$target"
    command -v "$(qemu_for "$target")" >/dev/null || missing="$missing qemu-user"
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing="$missing googletest"
if [ -n "$missing" ]; then
    echo "cross-test: installing$missing"
    apt-get install -y --no-install-recommends $missing
fi

failed=""
for target in $targets; do
    dir=$build_root/$target
    start=$(date +%s)
    echo "=== $target: configure"
    cmake -S "$root" -B "$dir" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$target.cmake" \
        -DBRENVOD_BUILD_SIM=OFF -DBRENVOD_BUILD_BENCH=OFF \
        -DBRENVOD_GTEST_FROM_SOURCE=ON -DBRENVOD_UNIT_TESTS_ONLY=ON >/dev/null
    echo "=== $target: build, then test under $(qemu_for "$target")"
    if cmake --build "$dir" -j"$jobs" && (cd "$dir" && ctest --output-on-failure -j"$jobs"); then
        result=passed
    else
        result=FAILED
        failed="$failed $target"
    fi
    echo "=== $target: $result in $(($(date +%s) - start)) s"
done

if [ -n "$failed" ]; then
    echo "cross-test: failed on$failed"
    exit 1
fi
echo "cross-test: all targets passed"
