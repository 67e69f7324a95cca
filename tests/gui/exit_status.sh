#!/bin/sh
# Runs a command and writes its exit status to a file. It runs inside
# xvfb-run, so the status read afterwards is the command's own and never
# xvfb-run's (which can fail on its own while cleaning up).
#
# usage: exit_status.sh <status-file> <command> [args...]
status_file=$1
shift
: > "$status_file.started"
"$@"
status=$?
echo "$status" > "$status_file.tmp" && mv "$status_file.tmp" "$status_file"
exit "$status"
