# The first frame finds racket, writes the six backend scripts into a
# private folder under $XDG_CACHE_HOME/norvalen and precompiles them. A
# `racket` in the folder the program starts in, or in a relative or empty
# PATH entry, never runs.
source "$(dirname "$0")/../lib.sh"
source_dir=$(cd "$gui_dir/../.." && pwd)

start=$case_dir/start
mkdir -p "$start/rel"
for fake in "$start/racket" "$start/rel/racket"; do
  printf '#!/bin/sh\ntouch "%s"\nexit 1\n' "$case_dir/fake-ran" > "$fake"
  chmod 755 "$fake"
done

script=$(script_file setup '{"steps": [{"wait_frames": 5}, {"wait_ms": 3000}, {"quit": true}]}')
cd "$start" || fail "no start folder"
PATH=":rel:.::$PATH" run_case setup "$script"
expect_status 0 setup
[ -e "$case_dir/fake-ran" ] && fail "a racket of the start folder or a relative PATH entry ran"

cache=$run/xdg/cache/norvalen
folders=("$cache"/racket-*)
[ ${#folders[@]} = 1 ] && [ -d "${folders[0]}" ] || fail "expected one scripts folder in $cache, found: ${folders[*]}"
folder=${folders[0]}
[[ $(basename "$folder") =~ ^racket-[0-9a-f]{16}$ ]] || fail "folder name $(basename "$folder")"
[ "$(stat -c %a "$folder")" = 700 ] || fail "$folder has mode $(stat -c %a "$folder")"
for name in common runner stepper visualize teaching server; do
  cmp -s "$folder/$name.rkt" "$source_dir/backend/$name.rkt" || fail "$name.rkt is not the embedded script"
done

# raco make runs on in the background; its files appear by themselves.
for name in common runner stepper visualize teaching server; do
  for _ in $(seq 1 1800); do
    [ -s "$folder/compiled/${name}_rkt.zo" ] && break
    sleep 0.1
  done
  [ -s "$folder/compiled/${name}_rkt.zo" ] || fail "no compiled/${name}_rkt.zo"
done
[ -e "$case_dir/fake-ran" ] && fail "a racket of the start folder or a relative PATH entry ran"

# A scripts folder others may write is refused, and the notice stays.
shared=$case_dir/shared/xdg/cache/norvalen/$(basename "$folder")
mkdir -p "$shared"
chmod 777 "$shared"
script=$(script_file shared '{"steps": [{"wait_frames": 5}, {"wait_ms": 4500},
  {"screenshot": "@RUN_DIR@/refused.png"}, {"quit": true}]}')
run_case shared "$script"
expect_status 0 shared
[ -s "$run/refused.png" ] || fail "no screenshot"
[ -e "$shared/common.rkt" ] && fail "scripts were written into a folder others may write"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/refused.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
