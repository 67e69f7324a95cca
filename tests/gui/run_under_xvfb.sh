#!/usr/bin/env bash
# Runs one command under a private X server and exits with the command's own
# exit status.
#
# usage: run_under_xvfb.sh <command> [args...]
#
# Xvfb picks its display itself (-displayfd): it takes the first number whose
# lock file and socket it can create, so runs started side by side never share
# a server (xvfb-run -a checks for a free number and then starts the server,
# which two runs at once could both pass with the same number). The server
# accepts only this run's cookie. When the server fails to start, so that the
# command never ran, the start is tried again, at most three times, each time
# with a line on standard error; a command that ran is never run again.
#
# Environment: NV_GUI_RUN_DIR names the folder for the server's files (kept);
# without it a fresh folder is made and removed at the end.
set -u

if [ $# -eq 0 ]; then
  echo "usage: run_under_xvfb.sh <command> [args...]" >&2
  exit 64
fi
if [ -n "${NV_GUI_RUN_DIR:-}" ]; then
  run_dir=$NV_GUI_RUN_DIR
  mkdir -p "$run_dir"
  run_dir=$(cd "$run_dir" && pwd)
else
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/nv-xvfb.XXXXXXXX")
fi

xvfb_pid=
stop_server() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2> /dev/null
    wait "$xvfb_pid" 2> /dev/null
    xvfb_pid=
  fi
}
cleanup() {
  stop_server
  [ -n "${NV_GUI_RUN_DIR:-}" ] || rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
server_auth=$run_dir/server.xauth
export XAUTHORITY=$run_dir/client.xauth
: > "$server_auth"; : > "$XAUTHORITY"
# The server loads every cookie in its file, whatever display it names.
xauth -q -f "$server_auth" add :0 . "$cookie" || exit 70

# Starts a server; sets DISPLAY, or returns 1 with the reason in $why.
start_server() {
  local display_file=$run_dir/display
  : > "$display_file"
  # -noreset: by default the server resets whenever its last client leaves,
  # as happens between two tests that each start and kill a program, and a
  # reset throws away the selections (the clipboard a test has just seen an
  # owner take) and takes about a second on a loaded machine.
  Xvfb -displayfd 3 -noreset -auth "$server_auth" -nolisten tcp -screen 0 1920x1080x24 \
    3> "$display_file" > "$run_dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # Xvfb writes the number once it accepts connections; a loaded machine can
  # take many seconds to get there.
  local deadline=$((SECONDS + 60)) number=
  while :; do
    number=$(head -n1 "$display_file" 2> /dev/null)
    [ -n "$number" ] && break
    if ! kill -0 "$xvfb_pid" 2> /dev/null; then
      wait "$xvfb_pid" 2> /dev/null
      why="Xvfb exited $?: $(tail -n1 "$run_dir/xvfb.log")"
      xvfb_pid=
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      why="Xvfb gave no display in 60 s"
      stop_server
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=:$number
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" || { why="xauth failed"; stop_server; return 1; }
  return 0
}

attempt=1
until start_server; do
  if [ "$attempt" -ge 3 ]; then
    echo "run_under_xvfb: the X server did not start in $attempt attempts ($why)" >&2
    exit 69
  fi
  attempt=$((attempt + 1))
  echo "run_under_xvfb: the X server did not start ($why); starting another, attempt $attempt of 3" >&2
done

"$@"
status=$?
stop_server
exit "$status"
