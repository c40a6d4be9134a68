#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz into build-fuzz/ (or
# $FUZZ_BUILD_DIR) with clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# runs each one for SECONDS_PER_TARGET seconds (default 20), two at a time
# ($FUZZ_JOBS at a time when set), and prints a table: target, executions,
# seconds, crashes.
#
#   scripts/fuzz.sh [--resume] [--runs N] [SECONDS_PER_TARGET] [TARGET...]
#
# --runs N stops a target once it has run N inputs, even before its time is
# up. Without TARGET names every target that was built runs. Each run starts
# from a copy of tests/fuzz/corpus/TARGET/, so the committed seeds never
# grow; --resume goes on from the corpus a target's last run left in
# build-fuzz/fuzz-runs/TARGET/ (and the seeds) instead.
# tests/fuzz/TARGET.options adds libFuzzer options and tests/fuzz/TARGET.dict
# a dictionary. Exits 1 when any target crashed (or
# broke an invariant), naming the reproducer it kept.
set -eu
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."
build="${FUZZ_BUILD_DIR:-build-fuzz}"

# One target's run, started by the pool below:
#   fuzz.sh --one TARGET SECONDS RUNS RESUME
if [ "${1:-}" = --one ]; then
    target=$2 seconds=$3 runs=$4 resume=$5
    work="$build/fuzz-runs/$target"
    # A resumed run starts from the corpus the last run left, findings too.
    [ "$resume" = 1 ] || rm -rf "$work"
    mkdir -p "$work/corpus"
    if [ -d "tests/fuzz/corpus/$target" ]; then
        cp -R "tests/fuzz/corpus/$target/." "$work/corpus/"
    fi
    # A generous hang limit: on a shared, loaded machine a single input can
    # stall for tens of seconds in a file system call.
    set -- -max_total_time="$seconds" -print_final_stats=1 -timeout=120 -artifact_prefix="$work/"
    [ "$runs" -gt 0 ] && set -- "$@" -runs="$runs"
    [ -f "tests/fuzz/$target.dict" ] && set -- "$@" -dict="tests/fuzz/$target.dict"
    if [ -f "tests/fuzz/$target.options" ]; then
        # shellcheck disable=SC2046
        set -- "$@" $(cat "tests/fuzz/$target.options")
    fi
    start=$(date +%s)
    status=0
    "$build/fuzz/$target" "$@" "$work/corpus" >"$work/log" 2>&1 || status=$?
    echo $(($(date +%s) - start)) >"$work/seconds"
    echo "$status" >"$work/status"
    exit 0
fi

usage="usage: scripts/fuzz.sh [--resume] [--runs N] [SECONDS_PER_TARGET] [TARGET...]"
resume=0
runs=0
while [ $# -gt 0 ]; do
    case "$1" in
    --resume) resume=1; shift ;;
    --runs) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; runs=$2; shift 2 ;;
    *) break ;;
    esac
done
seconds="${1:-20}"
[ $# -gt 0 ] && shift
case "$seconds$runs" in
*[!0-9]*) echo "$usage" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -DBRENVOD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >"$build/fuzz-build.log" 2>&1 || {
    cat "$build/fuzz-build.log" >&2
    exit 1
}

targets="$*"
if [ -z "$targets" ]; then
    targets=$(find "$build/fuzz" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort)
fi
for t in $targets; do
    [ -x "$build/fuzz/$t" ] || { echo "fuzz.sh: no target $t in $build/fuzz" >&2; exit 2; }
done

# Two targets at a time, one per core, unless FUZZ_JOBS says otherwise: a long
# run of three slow targets finishes sooner with all three at once.
jobs="${FUZZ_JOBS:-2}"
case "$jobs" in
'' | *[!0-9]* | 0) echo "fuzz.sh: FUZZ_JOBS must be a positive number" >&2; exit 2 ;;
esac
printf '%s\n' $targets | xargs -P"$jobs" -I{} "$self" --one {} "$seconds" "$runs" "$resume"

failed=0
printf '%-16s %14s %8s %8s\n' target executions seconds crashes
for t in $targets; do
    work="$build/fuzz-runs/$t"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n1)
    crashes=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
              -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    printf '%-16s %14s %8s %8s\n' "$t" "${execs:-?}" "$(cat "$work/seconds")" "$crashes"
    if [ "$crashes" -gt 0 ] || [ "$(cat "$work/status")" -ne 0 ] || [ -z "$execs" ]; then
        failed=1
    fi
done
for t in $targets; do
    work="$build/fuzz-runs/$t"
    if [ "$(cat "$work/status")" -ne 0 ]; then
        echo "fuzz.sh: $t failed (status $(cat "$work/status")), log: $work/log" >&2
        find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
             -o -name 'oom-*' \) -printf '  reproducer: %p\n' >&2
    fi
done
exit "$failed"
