# A script's quit ends the program through its normal teardown: the shell
# of a terminal it opened, and what that shell started, are gone once the
# program has exited.
source "$(dirname "$0")/../lib.sh"

# A process that ended but is not yet reaped (a zombie) counts as gone.
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ "${state#Z}" = "$state" ]
}

export SHELL=$gui_dir/recording_shell.sh NV_SHELL_PIDS=$case_dir/shell.pids
script=$(script_file terminal '{"steps": [
  {"command": "New Terminal"}, {"wait_until": "terminal-printed"}, {"quit": true}]}')
run_case terminal "$script"
expect_status 0 terminal
[ -s "$NV_SHELL_PIDS" ] || fail "the terminal's shell did not start"
read -r shell_pid job_pid < "$NV_SHELL_PIDS"
for pid in $shell_pid $job_pid; do
  for _ in $(seq 1 50); do
    running "$pid" || break
    sleep 0.1
  done
  running "$pid" && fail "process $pid ($(ps -o args= -p "$pid")) outlived the program"
done
echo PASS
