# Shared by the GUI cases: sourced, never run. A case is called with the
# program as its first argument and fails with a message on the first check
# that does not hold.
set -u
gui_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export NORVALEN_BIN=${1:-${NORVALEN_BIN:-}}
case_dir=$(mktemp -d "${TMPDIR:-/tmp}/nv-case.XXXXXXXX")
trap 'rm -rf "$case_dir"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A case that cannot check what it names on this machine: ctest counts
# status 77 as a skip, not a pass.
skip() {
  echo "SKIP: $*"
  exit 77
}

# run_case <name> <script.json> [program args...]: runs the script with its
# own run folder $case_dir/<name>; sets $status, $run (the folder) and $err
# (the program's standard error, also echoed for the log).
run_case() {
  local name=$1
  shift
  run=$case_dir/$name
  mkdir -p "$run"
  NV_GUI_RUN_DIR=$run "$gui_dir/run_script.sh" "$@" 2> "$run/stderr"
  status=$?
  err=$(cat "$run/stderr")
  echo "--- $name: exit $status"
  cat "$run/stderr"
}

# A script file from its text.
script_file() {
  local path=$case_dir/$1.json
  printf '%s\n' "$2" > "$path"
  echo "$path"
}

expect_status() {
  [ "$status" = "$1" ] || fail "$2: exit status $status, expected $1"
}

expect_line() {
  grep -qxF -- "$1" <<< "$err" || fail "$2: no line \"$1\" on standard error"
}

# The JSON the n-th (from 1) log step of a kind printed ("state" for
# log_state, "terminal" for log_terminal...).
logged() {
  grep "^automation: $1 " <<< "$err" | sed -n "${2}p" | cut -d' ' -f3-
}

# expect_json <json> <python expression over v> <what>: fails unless the
# expression holds of the parsed JSON.
expect_json() {
  python3 -c 'import json, sys; v = json.loads(sys.argv[1]); sys.exit(0 if eval(sys.argv[2]) else 1)' "$1" "$2" \
    2> /dev/null || fail "$3: $1"
}

# the_program <exe> <argument>: the pid of the program at <exe> started with
# <argument> among its arguments, for a probe beside it (which gets it with
# `declare -f the_program`). Its helpers (the child reaper) are copies of it
# with the same command line: the program is the copy whose parent is none.
the_program() {
  local exe arg=$2 p parent
  exe=$(readlink -f "$1")
  ours() {
    [ "$(readlink -f "/proc/$1/exe" 2> /dev/null)" = "$exe" ] &&
      tr '\0' '\n' < "/proc/$1/cmdline" 2> /dev/null | grep -qxF -- "$arg"
  }
  for p in $(pgrep -f -- "$arg"); do
    parent=$(ps -o ppid= -p "$p" | tr -d ' ')
    ours "$p" && ! ours "$parent" && { echo "$p"; return 0; }
  done
  return 1
}
