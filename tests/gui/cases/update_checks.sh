# The program's update check from outside, against a local HTTPS feed:
# an offer signed by another key is never downloaded and the program stays
# as it is; a version folder that is a link is removed without touching
# its target; a bad feed is reported on standard error.
source "$(dirname "$0")/../lib.sh"
source_dir=$(cd "$gui_dir/../.." && pwd)

www=$case_dir/www
mkdir -p "$www"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$case_dir/key.pem" -out "$case_dir/cert.pem" -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 2> /dev/null || fail "openssl could not make a certificate"
export CURL_CA_BUNDLE=$case_dir/cert.pem
python3 "$source_dir/tests/update/https_server.py" --root "$www" --cert "$case_dir/cert.pem" \
  --key "$case_dir/key.pem" --log "$case_dir/requests.log" > "$case_dir/port" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$case_dir"' EXIT
for _ in $(seq 1 100); do
  [ -s "$case_dir/port" ] && break
  sleep 0.1
done
port=$(head -n1 "$case_dir/port")
[ -n "$port" ] || fail "the test server did not start"
export NORVALEN_UPDATE_FEED=https://127.0.0.1:$port/feed.json

# An offer for a newer version, signed by a key that is not the release key.
head -c 4096 /dev/urandom > "$www/archive.zip"
sha=$(sha256sum "$www/archive.zip" | cut -d' ' -f1)
url=https://127.0.0.1:$port/archive.zip
printf 'Norvalen update signature v1\n9.0.0\nlinux-x86_64\n%s\n%s\n' "$sha" "$url" > "$case_dir/signed.txt"
openssl genpkey -algorithm ed25519 -out "$case_dir/other.pem" 2> /dev/null
openssl pkeyutl -sign -rawin -inkey "$case_dir/other.pem" -in "$case_dir/signed.txt" -out "$case_dir/sig.bin" \
  || fail "openssl could not sign"
sig=$(base64 -w0 < "$case_dir/sig.bin")
printf '{"version":"9.0.0","downloads":{"linux-x86_64":{"url":"%s","sha256":"%s","signature":"%s"}}}\n' \
  "$url" "$sha" "$sig" > "$www/feed.json"

# A version folder that is a link to a folder of someone else's files.
mkdir -p "$case_dir/elsewhere"
echo mine > "$case_dir/elsewhere/keep.txt"
cat > "$case_dir/prepare.sh" <<PREP
#!/bin/sh
mkdir -p "\$1/update" && ln -s "$case_dir/elsewhere" "\$1/update/9.0.0"
PREP
chmod +x "$case_dir/prepare.sh"

before=$(sha256sum < "$NORVALEN_BIN")
# The first check runs 5 seconds after the start; its notice is on screen.
offer_script=$(script_file offer '{"steps": [{"wait_until": "update-checked"}, {"wait_until": "notice-shown"},
  {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/offer.png"}, {"quit": true}]}')
NV_GUI_PREPARE=$case_dir/prepare.sh run_case other_key "$offer_script"
expect_status 0 other_key
grep -qxF "/feed.json	Norvalen/1.0.0-beta.16 (linux-x86_64)" "$case_dir/requests.log" \
  || fail "the feed was not fetched with the program's user agent: $(cat "$case_dir/requests.log")"
grep -q "^/archive.zip" "$case_dir/requests.log" && fail "the archive of an offer signed by another key was fetched"
[ "$(sha256sum < "$NORVALEN_BIN")" = "$before" ] || fail "the program changed"
config=$(echo "$run"/config.*)
[ -L "$config/update/9.0.0" ] && fail "the linked version folder is still there"
[ "$(cat "$case_dir/elsewhere/keep.txt" 2>/dev/null)" = mine ] || fail "the linked folder's target lost its files"
grep -q "^update: " <<< "$err" && fail "the refused offer printed: $err"
[ -s "$run/offer.png" ] || fail "no screenshot"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/offer.png" "$NV_GUI_KEEP_SHOTS/update_offer.png"

script=$(script_file wait '{"steps": [{"wait_until": "update-checked"}, {"quit": true}]}')

echo '{"version": 5}' > "$www/feed.json"
run_case bad_feed "$script"
expect_status 0 bad_feed
grep -q '^update: check failed: bad feed: ' <<< "$err" || fail "no \"update: check failed: bad feed: …\" line"
echo PASS
