#!/usr/bin/env bash
# Inside the X session: starts the probe command (a shell command line of
# the test's own) beside the program, waits for both, and exits with the
# program's status. The probe's output and status go to the run folder.
#
# usage: with_probe.sh <run-dir> <probe> <program> [args...]
set -u
run_dir=$1
probe=$2
shift 2
bash -c "$probe" > "$run_dir/probe.out" 2> "$run_dir/probe.err" &
probe_pid=$!
"$@"
status=$?
wait "$probe_pid"
echo $? > "$run_dir/probe.status"
exit "$status"
