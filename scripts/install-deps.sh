#!/bin/sh
# Installs the Debian packages the build, the simulated device and the tests
# need, when any of them is missing. Run as root (or with sudo available).
#   scripts/install-deps.sh          build, simulated device, tools
#   scripts/install-deps.sh cross    also the ARM cross compilers and qemu-user
set -eu

packages="cmake make g++ pkg-config libgtest-dev googletest libbenchmark-dev libfuse3-dev fuse3 bubblewrap libseccomp-dev nlohmann-json3-dev python3 python3-matplotlib python3-numpy android-libcutils-dev clang libclang-rt-14-dev"
# adb: tools/brenvod-capture drives a phone with it. strace: the pacing tests
# count the daemon's sleeps with it.
packages="$packages adb strace"
if [ "${1:-}" = cross ]; then
    packages="$packages g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user"
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
