# A settings.json with one bad member is salvaged at start (one backup);
# the first settings change writes the whole record over it, so the file
# reads again, later changes make no second backup and the next start has
# nothing to recover.
source "$(dirname "$0")/../lib.sh"

config=$case_dir/config
mkdir -p "$config"
printf '%s\n' '{"theme": 5, "cursor_blink": false, "vim_mode": false, "mine": "kept"}' > "$config/settings.json"

toggle='{"command": "Toggle Rainbow Brackets"}, {"wait_until": "settings-saved"}'
script=$(script_file change '{"steps": [
  '"$toggle"', '"$toggle"', '"$toggle"',
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config run_case change "$script"
expect_status 0 change
backups=$(cd "$config" && ls settings.json.recovery-*.bak 2>/dev/null)
[ "$backups" = "settings.json.recovery-0.bak" ] || fail "backups after three changes: ${backups:-none}"
grep -qF '"theme": 5' "$config/settings.json.recovery-0.bak" || fail "the backup does not hold the original"
racket -e '
(require json)
(define s (call-with-input-file (vector-ref (current-command-line-arguments) 0) read-json))
(unless (string? (hash-ref s (quote theme) #f)) (error "theme is not a text:" (hash-ref s (quote theme) #f)))
(unless (equal? (hash-ref s (quote mine) #f) "kept") (error "an unknown key was lost"))
(unless (eq? (hash-ref s (quote rainbow_brackets) (quote none)) #f) (error "the change is not in the file"))' \
  "$config/settings.json" || fail "settings.json after the changes: $(cat "$config/settings.json")"

# A file that does not read would be backed up again at this start.
script=$(script_file again '{"steps": [{"quit": true}]}')
NV_GUI_CONFIG_DIR=$config run_case again "$script"
expect_status 0 again
[ "$(cd "$config" && ls settings.json.recovery-*.bak)" = "settings.json.recovery-0.bak" ] ||
  fail "a second backup appeared at the next start"
echo PASS
