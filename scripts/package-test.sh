#!/bin/sh
# Builds the Debian package of the host tools from an already built tree,
# unpacks it into a scratch root with dpkg -x and runs the installed demo
# from there, away from the checkout: the tools must find their Python
# package, the scenarios and the programs inside the unpacked tree.
#   scripts/package-test.sh            (build dir: build/, or $BUILD_DIR)
set -eu
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null)
deb=$(ls "$tmp"/pkg/brenvod-host-tools_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Depends
dpkg -x "$deb" "$tmp/root"
root="$tmp/root/usr"
for f in bin/brenvod bin/brenvod-sim bin/getprop bin/setprop bin/brenvod-scenario \
         bin/brenvod-score bin/brenvod-sweep bin/brenvod-plot bin/brenvod-replay \
         bin/brenvod-capture bin/brenvod-demo share/brenvod/python/brenvod_tools/score.py \
         share/brenvod/scenarios/demo_gesture.trace share/brenvod/scenarios/demo_gesture.truth.json; do
    [ -e "$root/$f" ] || { echo "package-test: $f missing from the package" >&2; exit 1; }
done

cd "$tmp"
# The installed tools on their own: a generated trace and its truth.
"$root/bin/brenvod-scenario" pulse --seconds 2 -o "$tmp/p.trace"
[ -s "$tmp/p.truth.json" ] || { echo "package-test: no truth file" >&2; exit 1; }
if "$root/bin/brenvod-sim" --check >/dev/null 2>&1; then
    "$root/bin/brenvod-demo" "$tmp/demo" >"$tmp/demo.log" 2>&1 || {
        cat "$tmp/demo.log"; echo "package-test: the installed demo failed" >&2; exit 1; }
    grep -q "^up .* up " "$tmp/demo.log" || { cat "$tmp/demo.log"; exit 1; }
    [ -s "$tmp/demo/plot.png" ] && [ -s "$tmp/demo/score.json" ]
    echo "package-test: the installed demo ran and scored its swipes"
else
    echo "package-test: the simulated device cannot run here; the demo was skipped"
fi
