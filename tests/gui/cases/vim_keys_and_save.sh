# Vim mode in the window: Vim keys typed into a file of the Racket
# distribution (its final line break removed) and saved with :w give the
# bytes vim itself writes for the same keys. Then screenshots with the ":"
# line open, after Space (the which-key panel) and in Visual mode.
source "$(dirname "$0")/../lib.sh"

original=/usr/share/racket/collects/racket/string.rkt
[ -r "$original" ] || fail "no Racket distribution at $original (scripts/install-deps)"
mkdir -p "$case_dir/vim"
head -c -1 "$original" > "$case_dir/vim/string.rkt"

# The keys as the automation types them and as vim's feedkeys() reads them;
# each segment ends with Esc.
segments=('jjwdwA;x' '5jddpggwciwXY' 'Gdd')
steps='{"open": "@RUN_DIR@/string.rkt"}, {"wait_frames": 10}'
vim_keys=''
for s in "${segments[@]}"; do
  steps="$steps, {\"type\": \"$s\"}, {\"key\": \"Escape\"}"
  vim_keys="$vim_keys$s\\<Esc>"
done
script=$(script_file vim "{\"steps\": [$steps,
  {\"type\": \":w\\n\"}, {\"wait_until\": \"saved\"},
  {\"type\": \":\"}, {\"wait_frames\": 5}, {\"screenshot\": \"@RUN_DIR@/vim_colon.png\"}, {\"key\": \"Escape\"},
  {\"type\": \" \"}, {\"wait_frames\": 5}, {\"screenshot\": \"@RUN_DIR@/vim_leader.png\"}, {\"key\": \"Escape\"},
  {\"type\": \"ggjjwvjj\"}, {\"wait_frames\": 5}, {\"screenshot\": \"@RUN_DIR@/vim_visual.png\"},
  {\"key\": \"Escape\"}, {\"quit\": true}]}")
NV_GUI_SETTINGS='{"vim_mode": true, "auto_close_brackets": false, "match_closing_brackets": false, "cursor_blink": false}' \
  run_case vim "$script"
expect_status 0 vim
for shot in vim_colon vim_leader vim_visual; do
  [ -s "$run/$shot.png" ] || fail "no screenshot $shot"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/"
done

if ! command -v vim > /dev/null; then
  skip "vim is not installed (scripts/install-deps); the saved file is not compared"
fi
head -c -1 "$original" > "$case_dir/vim/reference.rkt"
# vim -es starts on the last line; the editor opens a file at its start.
(cd "$case_dir/vim" && vim -u NONE -N -i NONE -es \
  -c 'set iskeyword=33-126,^34,^39,^40,^41,^44,^59,^91,^93,^96,^123,^125,128-255 shiftwidth=2 expandtab nojoinspaces ignorecase smartcase nrformats= noautoindent nofixendofline' \
  -c 'exe "normal! gg0"' -c "call feedkeys(\"$vim_keys\", 'xt')" -c 'w!' -c 'qa!' reference.rkt) || fail "vim failed"
cmp "$case_dir/vim/reference.rkt" "$run/string.rkt" || {
  diff "$case_dir/vim/reference.rkt" "$run/string.rkt" | head -20 >&2
  fail "the saved file differs from vim's"
}
echo PASS
