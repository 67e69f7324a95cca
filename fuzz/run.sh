#!/usr/bin/env bash
# Runs every fuzz target of a build for a number of seconds each, from its
# seed corpus, a few at a time. A crashing input is written to
# <build>/fuzz-crashes/ and the run fails; each target's executions are
# printed at the end.
#
# Usage: fuzz/run.sh <build-dir> <seconds> [jobs] [target ...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build folder}"
seconds="${2:?seconds per target}"
jobs="${3:-1}"
shift $(( $# < 3 ? $# : 3 ))
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
    for f in "$here"/*_fuzz.cpp; do targets+=("$(basename "$f" _fuzz.cpp)"); done
fi

crashes="$build/fuzz-crashes"
logs="$build/fuzz-logs"
mkdir -p "$crashes" "$logs"
# Leaks are reported at exit, once per run; the driver's own exit is clean.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:abort_on_error=1}"

run_target() {
    local t="$1" exe="$build/fuzz/$1_fuzz"
    if [[ ! -x "$exe" ]]; then
        echo "$t: $exe not built" > "$logs/$t.log"
        return 1
    fi
    "$exe" -max_total_time="$seconds" -artifact_prefix="$crashes/$t-" "$here/corpus/$t" > "$logs/$t.log" 2>&1
}

pids=()
names=()
status=0
for t in "${targets[@]}"; do
    while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
    run_target "$t" &
    pids+=($!)
    names+=("$t")
done
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        status=1
        echo "== ${names[$i]}: FAILED"
        tail -n 40 "$logs/${names[$i]}.log"
    fi
done
for t in "${names[@]}"; do grep -h '^==fuzz== .*executions' "$logs/$t.log" || echo "==fuzz== $t: no summary (see $logs/$t.log)"; done
exit $status
