#!/usr/bin/env bash
# The fuzz driver keeps what it finds: a crashing, hanging, invariant-breaking
# or memory-hungry input is written to a file whose path is printed, and the
# run fails; a clean run mutates for the runs asked and succeeds.
#
# Usage: driver_test.sh <driver_selftest executable>
set -uo pipefail
exe="${1:?self-test executable}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "driver_test: $*"; failures=$((failures + 1)); }

mkdir "$work/seeds"
printf 'fine' > "$work/seeds/a"
out="$("$exe" -runs=5000 -artifact_prefix="$work/" "$work/seeds" 2>&1)" || fail "a clean run failed: $out"
[[ "$out" == *"5001 executions (1 seeds)"* ]] || fail "a clean run did not count its executions: $out"

for word in crash hang broken grow; do
    printf '%s and more' "$word" > "$work/$word"
    out="$("$exe" -runs=0 -timeout=2 -rss_limit_mb=300 \
          -artifact_prefix="$work/found-" "$work/$word" 2>&1)"
    status=$?
    [[ $status -ne 0 ]] || fail "$word: the run succeeded"
    path="$(sed -n 's/.* written to \(.*\)$/\1/p' <<<"$out" | tail -n 1)"
    [[ -n "$path" && -f "$path" ]] || { fail "$word: no input file named: $out"; continue; }
    cmp -s "$path" "$work/$word" || fail "$word: $path does not hold the input"
    rm -f "$path"
done
exit $((failures > 0))
