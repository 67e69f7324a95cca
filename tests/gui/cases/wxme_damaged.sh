# A damaged file saved by DrRacket shows its error: the frames go on while
# the language server reads it, and the notice is drawn long enough to see.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
mkdir -p "$case_dir/files"
damaged=$case_dir/files/damaged.rkt
# A real WXME file's start, then a megabyte of damage: the server reads for
# seconds before it fails near the end.
{ head -c 3000 /usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt; yes '(#|"' | head -c 1048576; } > "$damaged"
printf '(a)\n' > "$case_dir/files/a.rkt"

# After the error the server still answers: a.rkt is checked.
script=$(script_file open '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$damaged"'"}, {"wait_until": "server-idle"},
  {"screenshot": "@RUN_DIR@/error.png"},
  {"open": "'"$case_dir"'/files/a.rkt"}, {"command": "Check Syntax"}, {"wait_until": "check-done"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case open "$script"
expect_status 0 open
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/error.png" "$NV_GUI_KEEP_SHOTS/wxme_damaged.png"
echo PASS
