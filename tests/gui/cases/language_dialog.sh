# The Choose Language dialog on a copy of racket/list.rkt: Beginning Student
# is picked in the list, tracing switched on and 2htdp/image added from the
# "Add teachpack…" popup (whose Escape closes only the popup), then Enter
# accepts and the file is saved. The saved file has no #lang line and reads
# its Beginning Student header as a module; settings.json keeps the
# choice as the default language with the dialog's settings.
source "$(dirname "$0")/../lib.sh"

src=/usr/share/racket/collects/racket/list.rkt
[ -r "$src" ] || fail "no Racket distribution at $src (scripts/install-deps)"
mkdir -p "$case_dir/lang"
cp "$src" "$case_dir/lang/list.rkt"
settings='{"cursor_blink": false}'

# A 1200 x 800 window gives a dialog of 880 x 640 at (160, 80).
script=$(script_file choose '{"window": [1200, 800], "steps": [
  {"open": "@RUN_DIR@/list.rkt"}, {"wait_frames": 5},
  {"command": "ChooseLanguage"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/module.png"},
  {"click": [300, 290]}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/beginner.png"},
  {"click": [596, 520]}, {"wait_frames": 3},
  {"click": [686, 577]}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/popup.png"},
  {"key": "esc"}, {"wait_frames": 3},
  {"click": [686, 577]}, {"wait_frames": 5}, {"click": [645, 231]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/teachpack.png"},
  {"key": "enter"}, {"wait_frames": 5}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config NV_GUI_SETTINGS=$settings run_case lang "$script"
expect_status 0 choose
if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then
  cp "$run/module.png" "$run/beginner.png" "$run/popup.png" "$run/teachpack.png" "$NV_GUI_KEEP_SHOTS/"
fi

file=$run/list.rkt
grep -q '^#lang' "$file" && fail "the saved file keeps a #lang line: $(head -5 "$file")"
sed -n 3p "$file" | grep -qF '#reader(lib "htdp-beginner-reader.ss" "lang")' ||
  fail "no Beginning Student header: $(head -3 "$file")"
sed -n 3p "$file" | grep -qF '(teachpacks ((lib "image.rkt" "teachpack" "2htdp")))' ||
  fail "the header lacks the teachpack: $(sed -n 3p "$file")"
cmp -s <(tail -n +4 "$file") <(tail -n +3 "$src") ||
  fail "the program text changed: $(diff <(tail -n +4 "$file") "$src" | head)"
# Racket reads the header as a module named after the file. Only the header
# is read: the Beginning Student reader refuses the dotted pairs that the
# body of list.rkt holds.
mkdir -p "$case_dir/header" && head -3 "$file" > "$case_dir/header/list.rkt"
form=$(racket -e "(parameterize ([read-accept-reader #t])
  (define d (call-with-input-file \"$case_dir/header/list.rkt\" read)) (printf \"~a ~a\" (car d) (cadr d)))")
[ "$form" = "module list" ] || fail "the saved header reads as ($form …)"

json=$case_dir/config/settings.json
got=$(racket -l racket/base -l json -e "
  (define s (call-with-input-file \"$json\" read-json))
  (define t (hash-ref s 'default_language_settings))
  (printf \"~a ~a ~a ~a\" (hash-ref s 'default_language) (hash-ref t 'tracing) (hash-ref t 'printing_style)
          (hash-ref t 'teachpacks))")
[ "$got" = 'beginner #t constructor ((lib "image.rkt" "teachpack" "2htdp"))' ] ||
  fail "settings.json keeps: $got"

echo PASS
