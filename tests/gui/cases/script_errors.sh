# Scripts that do not parse end the program with exit status 2 and one
# "automation script error: ..." line, and leave no start marker behind.
source "$(dirname "$0")/../lib.sh"

check() {
  local name=$1 text=$2
  run_case "$name" "$(script_file "$name" "$text")"
  expect_status 2 "$name"
  grep -q '^automation script error: ' <<< "$err" || fail "$name: no script error line"
  [ ! -e "$run"/config.*/starting ] || fail "$name: the start marker was left behind"
}

check bare_step '{"steps": ["quit"]}'
check quit_number '{"steps": [{"quit": 1}]}'
check record_without_seconds '{"steps": [{"record": {"path": "v.mp4"}}]}'
check duplicate_key '{"steps": [], "steps": []}'
check trailing_text '{"steps": []} x'
check unknown_condition '{"steps": [{"wait_until": "run-finshed"}, {"quit": true}]}'
echo PASS
