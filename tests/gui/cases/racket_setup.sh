# The first frame finds racket, writes the six backend scripts into a
# private folder under $XDG_CACHE_HOME/norvalen and precompiles them. A
# `racket` in the folder the program starts in, or in a relative or empty
# PATH entry, never runs.
source "$(dirname "$0")/../lib.sh"
source_dir=$(cd "$gui_dir/../.." && pwd)
# The install itself is watched: no precompiled scripts are planted.
export NV_GUI_NO_SEED=1

start=$case_dir/start
mkdir -p "$start/rel"
for fake in "$start/racket" "$start/rel/racket"; do
  printf '#!/bin/sh\ntouch "%s"\nexit 1\n' "$case_dir/fake-ran" > "$fake"
  chmod 755 "$fake"
done

# The compile runs while the program does (it ends with the program), so a
# probe beside the program waits for the compiled files and then closes the
# window the way the window manager would.
probe='for _ in $(seq 1 1800); do
  n=$(ls "$XDG_CACHE_HOME"/norvalen/racket-*/compiled/*_rkt.zo 2>/dev/null | wc -l)
  [ "$n" -ge 6 ] && break
  sleep 0.1
done
echo "$n"
kill -TERM $(pgrep -P $PPID -x norvalen)'
script=$(script_file setup '{"steps": [{"wait_ms": 240000}, {"quit": true}]}')
cd "$start" || fail "no start folder"
PATH=":rel:.::$PATH" NV_GUI_PROBE=$probe run_case setup "$script"
expect_status 0 setup
[ "$(cat "$run/probe.out")" = 6 ] || fail "compiled files seen: $(cat "$run/probe.out")"
[ -e "$case_dir/fake-ran" ] && fail "a racket of the start folder or a relative PATH entry ran"

cache=$run/xdg/cache/norvalen
folders=("$cache"/racket-*)
[ ${#folders[@]} = 1 ] && [ -d "${folders[0]}" ] || fail "expected one scripts folder in $cache, found: ${folders[*]}"
folder=${folders[0]}
[[ $(basename "$folder") =~ ^racket-[0-9a-f]{16}$ ]] || fail "folder name $(basename "$folder")"
[ "$(stat -c %a "$folder")" = 700 ] || fail "$folder has mode $(stat -c %a "$folder")"
for name in common runner stepper visualize teaching server; do
  cmp -s "$folder/$name.rkt" "$source_dir/backend/$name.rkt" || fail "$name.rkt is not the embedded script"
  [ -s "$folder/compiled/${name}_rkt.zo" ] || fail "no compiled/${name}_rkt.zo"
done
pgrep -f "raco make $folder" >/dev/null && fail "raco make outlived the program"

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
