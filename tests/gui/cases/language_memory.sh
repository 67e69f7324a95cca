# The per-file language memory across runs that share one configuration
# folder: R5RS chosen and saved is remembered in languages.json, kept when
# the file is opened from the command line and saved again, and dropped
# once the module language is chosen and saved. Teaching-language files of
# the Racket distribution save byte for byte.
source "$(dirname "$0")/../lib.sh"

export NV_GUI_CONFIG_DIR=$case_dir/config
mkdir -p "$case_dir/memory"
printf '(define (f x) x)\n' > "$case_dir/memory/old.scm"
memory=$NV_GUI_CONFIG_DIR/languages.json

entry_of() {  # the id remembered for the file, or nothing
  racket -l racket/base -l json -e \
    "(display (hash-ref (hash-ref (call-with-input-file \"$memory\" read-json) 'files) (string->symbol \"$1\") \"\"))"
}

script=$(script_file choose '{"steps": [
  {"open": "@RUN_DIR@/old.scm"}, {"wait_frames": 5},
  {"language": "r5rs"}, {"type": "; one\n"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"quit": true}]}')
run_case memory "$script"
expect_status 0 "choose r5rs"
file=$run/old.scm
[ "$(cat "$file")" = "$(printf '; one\n(define (f x) x)')" ] || fail "the file holds: $(cat "$file")"
[ "$(entry_of "$file")" = r5rs ] || fail "after choosing R5RS: $(cat "$memory" 2>&1)"

# Opened from the command line before the first frame: still R5RS, so its
# next save keeps the entry.
script=$(script_file reopen '{"steps": [
  {"wait_frames": 5}, {"type": "; two\n"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"quit": true}]}')
touch -d 2001-01-01 "$memory"  # an R5RS save writes it again
run_case memory "$script" "$file"
expect_status 0 reopen
[ "$(stat -c %Y "$memory")" -gt 1000000000 ] || fail "the reopened file was not saved as R5RS"
grep -q '^; two' "$file" || fail "the second run did not save: $(cat "$file")"
[ "$(entry_of "$file")" = r5rs ] || fail "after reopening: $(cat "$memory" 2>&1)"

script=$(script_file module '{"steps": [
  {"open": "@RUN_DIR@/old.scm"}, {"wait_frames": 5},
  {"language": "module"}, {"type": "; three\n"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"quit": true}]}')
run_case memory "$script"
expect_status 0 "choose module"
[ "$(entry_of "$file")" = "" ] || fail "after choosing module: $(cat "$memory")"
[ "$(cat "$memory")" = "$(printf '{\n  "files": {}\n}')" ] || fail "languages.json: $(cat "$memory")"

# DrRacket and DrScheme headers (one with a shorter settings vector) and
# their bodies come back unchanged.
unset NV_GUI_CONFIG_DIR
dist=/usr/share/racket/pkgs/htdp-lib
mkdir -p "$case_dir/dist"
cp "$dist/2htdp/uchat/server.rkt" "$dist/2htdp/uchat/chatter.rkt" "$dist/lang/test-error.rkt" "$case_dir/dist/"
touch -d 2001-01-01 "$case_dir"/dist/*.rkt  # a save gives them a new time
steps=""
for f in server chatter test-error; do
  steps="$steps {\"open\": \"@RUN_DIR@/$f.rkt\"}, {\"wait_frames\": 5}, {\"key\": \"ctrl+s\"}, {\"wait_until\": \"saved\"},"
done
script=$(script_file dist "{\"steps\": [$steps {\"screenshot\": \"@RUN_DIR@/dist.png\"}, {\"quit\": true}]}")
run_case dist "$script"
expect_status 0 "distribution files"
for f in "$run"/*.rkt; do
  [ "$(stat -c %Y "$f")" -gt 1000000000 ] || fail "$f was not saved"
done
cmp "$run/server.rkt" "$dist/2htdp/uchat/server.rkt" || fail "server.rkt changed"
cmp "$run/chatter.rkt" "$dist/2htdp/uchat/chatter.rkt" || fail "chatter.rkt changed"
cmp "$run/test-error.rkt" "$dist/lang/test-error.rkt" || fail "test-error.rkt changed"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/dist.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
