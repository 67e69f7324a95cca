# Two instances on one configuration folder keep each other's changes: B,
# started first, saves its own toggle after A turned Vim mode on and quit;
# settings.json ends with both toggles and recent.json with both folders.
# A script's quit ends the program without its exit hook, so each script
# waits for its settings change to be written.
source "$(dirname "$0")/../lib.sh"

config=$case_dir/config
mkdir -p "$config" "$case_dir/pa" "$case_dir/pb" "$case_dir/b"
# B waits, by running wait.rkt, until A's Vim mode is in the file.
printf '%s\n' '#lang racket/base' '(require racket/file)' \
  "(define f \"$config/settings.json\")" \
  '(let loop ([n 0]) (unless (or (> n 5000) (and (file-exists? f) (regexp-match? #rx"\"vim_mode\": *true" (file->string f)))) (sleep 0.05) (loop (add1 n))))' \
  > "$case_dir/b/wait.rkt"

b_script=$(script_file b '{"steps": [
  {"wait_until": "racket-ready"}, {"open_folder": "'"$case_dir"'/pb"},
  {"open": "@RUN_DIR@/wait.rkt"}, {"log": "waiting"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"command": "Toggle Rainbow Brackets"}, {"wait_until": "settings-saved"}, {"quit": true}]}')
(
  NV_GUI_CONFIG_DIR=$config NV_GUI_SETTINGS='{"cursor_blink": false, "vim_mode": false}' run_case b "$b_script"
  echo "$status" > "$case_dir/b.status"
) &
b_job=$!
deadline=$((SECONDS + 280))
until grep -qxF "automation: waiting" "$case_dir/b/stderr" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && fail "B did not start"
  kill -0 "$b_job" 2>/dev/null || fail "B ended early: $(cat "$case_dir/b/stderr")"
  sleep 0.1
done

a_script=$(script_file a '{"steps": [
  {"open_folder": "'"$case_dir"'/pa"}, {"command": "Toggle Vim Mode"}, {"wait_until": "settings-saved"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config run_case a "$a_script"
expect_status 0 A
wait "$b_job"
[ "$(cat "$case_dir/b.status")" = 0 ] || fail "B: exit status $(cat "$case_dir/b.status")"

cat "$config/settings.json"
grep -Eq '"vim_mode": *true' "$config/settings.json" || fail "A's Vim mode was lost"
grep -Eq '"rainbow_brackets": *false' "$config/settings.json" || fail "B's rainbow brackets toggle was lost"
grep -qF "$case_dir/pa" "$config/recent.json" || fail "recent.json lost A's folder: $(cat "$config/recent.json")"
grep -qF "$case_dir/pb" "$config/recent.json" || fail "recent.json lost B's folder: $(cat "$config/recent.json")"
echo PASS
