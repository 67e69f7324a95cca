#!/usr/bin/env bash
# Runs one command under a private X server and exits with the command's own
# exit status.
#
# usage: run_under_xvfb.sh <command> [args...]
#
# The command runs through exit_status.sh inside `xvfb-run -a`, which writes
# the command's status to a file in this run's own folder; that file, never
# xvfb-run's exit status, decides the result. TMPDIR is left as it is for
# xvfb-run. When the X server fails to start, so that the command never ran,
# the start is tried again on another display, at most three times, each
# time with a line on standard error; a command that ran is never run again.
#
# Environment: NV_GUI_RUN_DIR names the folder for the status files (kept);
# without it a fresh folder is made and removed at the end.
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -eq 0 ]; then
  echo "usage: run_under_xvfb.sh <command> [args...]" >&2
  exit 64
fi
if [ -n "${NV_GUI_RUN_DIR:-}" ]; then
  run_dir=$NV_GUI_RUN_DIR
  mkdir -p "$run_dir"
else
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/nv-xvfb.XXXXXXXX")
  trap 'rm -rf "$run_dir"' EXIT
fi
status_file=$run_dir/exit-status

attempt=1
while :; do
  rm -f "$status_file" "$status_file.started" "$status_file.tmp"
  # A random first display number keeps parallel runs from racing for the
  # same one; -a still moves on past numbers in use.
  xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24" \
    "$here/exit_status.sh" "$status_file" "$@"
  xvfb_status=$?
  if [ -f "$status_file" ]; then
    exit "$(cat "$status_file")"
  fi
  if [ -f "$status_file.started" ]; then
    echo "run_under_xvfb: the command started but its exit status was not recorded (xvfb-run exited $xvfb_status)" >&2
    exit 70
  fi
  if [ "$attempt" -ge 3 ]; then
    echo "run_under_xvfb: the X server did not start in $attempt attempts (xvfb-run exited $xvfb_status)" >&2
    exit 69
  fi
  attempt=$((attempt + 1))
  echo "run_under_xvfb: the X server did not start (xvfb-run exited $xvfb_status); starting another, attempt $attempt of 3" >&2
done
