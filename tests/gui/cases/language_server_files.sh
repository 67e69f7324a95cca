# Files the language server reads for the window: a DeinProgramm advanced
# file with its metadata header checks clean, and an edit of a WXME file
# with a picture (opened and saved through Racket, so each step waits for
# the server) reads back through `wxme` as
# the original text plus the edit, with the same picture.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/sdp"
cat > "$case_dir/sdp/advanced.rkt" <<'SDP'
;; Die ersten drei Zeilen dieser Datei wurden von DrRacket eingefügt. Sie enthalten Metadaten
;; über die Sprachebene dieser Datei in einer Form, die DrRacket verarbeiten kann.
#reader(lib "advanced-reader.rkt" "deinprogramm" "sdp")((modname advanced) (read-case-sensitive #f) (teachpacks ()) (deinprogramm-settings #(#f write repeating-decimal #t #t none datum #f ())))
(: double (number -> number))
(define double
  (lambda (n)
    (* 2 n)))
(check-expect (double 21) 42)
SDP
sdp=$(script_file sdp '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/advanced.rkt"}, {"wait_until": "check-done"},
  {"log_diagnostics": true}, {"screenshot": "@RUN_DIR@/sdp.png"}, {"quit": true}]}')
run_case sdp "$sdp"
expect_status 0 sdp
expect_line 'automation: diagnostics []' sdp
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/sdp.png" "$NV_GUI_KEEP_SHOTS/"

mkdir -p "$case_dir/wxme"
cp /usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt "$case_dir/wxme/ufo.rkt"
chmod u+w "$case_dir/wxme/ufo.rkt"
wxme=$(script_file wxme '{"window": [1200, 800], "steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/ufo.rkt"}, {"wait_until": "server-idle"},
  {"key": "ctrl+end"}, {"type": "\n;; edited by Norvalen"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"screenshot": "@RUN_DIR@/ufo-edited.png"}, {"quit": true}]}')
run_case wxme "$wxme"
expect_status 0 wxme
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/ufo-edited.png" "$NV_GUI_KEEP_SHOTS/"
head -c 40 "$run/ufo.rkt" | grep -q 'WXME01' || fail "the saved file is no WXME file: $(head -c 40 "$run/ufo.rkt")"
out=$(racket "$gui_dir/wxme_compare.rkt" /usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt "$run/ufo.rkt" \
  "$(printf '\n;; edited by Norvalen')" 2>&1) || fail "read back through wxme: $out"
echo "$out"
echo PASS
