#!/usr/bin/env bash
# Runs the built program under Xvfb, driven by an automation script, and
# exits with the program's own exit status.
#
# usage: run_script.sh <script.json> [program args...]
#
# - The program is $NORVALEN_BIN, else <repo>/build/norvalen.
# - NORVALEN_AUTOMATION is the script; NORVALEN_CONFIG_DIR and the XDG
#   folders are fresh folders of this run; NORVALEN_RENDERER is "software",
#   or $NV_GUI_RENDERER when set ("default", "opengl"); with
#   NV_GUI_RENDERER=unset it is left unset, so the start reads the renderer
#   saved in the configuration folder, as a user's start does.
# - "@RUN_DIR@" in the script and in the arguments becomes this run's folder
#   (for files the script opens or writes), "@SOURCE_DIR@" the repository.
# - NV_GUI_RUN_DIR names the run's folder (created when missing, kept, so the
#   caller can check what the script wrote); without it a fresh folder is
#   made and removed at the end.
# - NV_GUI_SETTINGS, when set, becomes the run's settings.json.
# - NV_GUI_CONFIG_DIR, when set, is the configuration folder instead of a
#   fresh one.
# - NV_GUI_NO_SEED, when set, keeps the precompiled backend scripts out.
# - NV_GUI_PREPARE, when set, is run with the config folder before the start.
# - NV_GUI_PROBE, when set, is a command run beside the program inside the
#   same X session (for example an xwininfo check); its standard output goes
#   to <run dir>/probe.out and its exit status to <run dir>/probe.status.
#
# The program runs on a private 1920x1080x24 X server of its own through
# run_under_xvfb.sh, which exits with the program's status.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

if [ $# -lt 1 ]; then
  echo "usage: run_script.sh <script.json> [program args...]" >&2
  exit 64
fi
script=$1
shift
program=${NORVALEN_BIN:-$source_dir/build/norvalen}
if [ ! -x "$program" ]; then
  echo "run_script: no program at $program (set NORVALEN_BIN)" >&2
  exit 66
fi
if [ ! -r "$script" ]; then
  echo "run_script: cannot read $script" >&2
  exit 66
fi

if [ -n "${NV_GUI_RUN_DIR:-}" ]; then
  run_dir=$NV_GUI_RUN_DIR
  mkdir -p "$run_dir"
else
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/nv-gui.XXXXXXXX")
  trap 'rm -rf "$run_dir"' EXIT
fi
run_dir=$(cd "$run_dir" && pwd)

text=$(cat "$script")
text=${text//@RUN_DIR@/$run_dir}
text=${text//@SOURCE_DIR@/$source_dir}
printf '%s\n' "$text" > "$run_dir/script.json"
args=()
for a in "$@"; do
  a=${a//@RUN_DIR@/$run_dir}
  a=${a//@SOURCE_DIR@/$source_dir}
  args+=("$a")
done

# NV_GUI_CONFIG_DIR, when set, is the configuration folder (kept, so that
# several runs can share what the program remembers); else a fresh one.
if [ -n "${NV_GUI_CONFIG_DIR:-}" ]; then
  config=$NV_GUI_CONFIG_DIR
  mkdir -p "$config"
else
  config=$(mktemp -d "$run_dir/config.XXXXXX")
fi
# NV_GUI_SETTINGS, when set, is the run's settings.json (for example caret
# blinking off, so a screenshot always shows the carets).
if [ -n "${NV_GUI_SETTINGS:-}" ]; then
  printf '%s\n' "$NV_GUI_SETTINGS" > "$config/settings.json"
fi
# NV_GUI_PREPARE, when set, is a command run with the config folder before
# the program starts (to plant files it must find there).
if [ -n "${NV_GUI_PREPARE:-}" ]; then
  "$NV_GUI_PREPARE" "$config" || exit 70
fi
mkdir -p "$run_dir/xdg/config" "$run_dir/xdg/data" "$run_dir/xdg/cache" "$run_dir/xdg/state"
# The backend scripts ctest's backend_seed compiled beside the program: copied,
# sources before their compiled files, they spare the run compiling its own.
# NV_GUI_NO_SEED, when set, leaves them out (for runs that watch the install).
seed=$(dirname "$program")/backend-seed/norvalen
for d in "$seed"/racket-*/; do
  [ -z "${NV_GUI_NO_SEED:-}" ] && [ -d "$d/compiled" ] || continue
  dest=$run_dir/xdg/cache/norvalen/$(basename "$d")
  mkdir -p "$(dirname "$dest")" && mkdir -m 700 "$dest" && cp "$d"/*.rkt "$dest"/ && cp -r "$d/compiled" "$dest"/
done
export NORVALEN_AUTOMATION=$run_dir/script.json
export NORVALEN_CONFIG_DIR=$config
if [ "${NV_GUI_RENDERER:-}" = unset ]; then
  unset NORVALEN_RENDERER
else
  export NORVALEN_RENDERER=${NV_GUI_RENDERER:-software}
fi
export XDG_CONFIG_HOME=$run_dir/xdg/config XDG_DATA_HOME=$run_dir/xdg/data
export XDG_CACHE_HOME=$run_dir/xdg/cache XDG_STATE_HOME=$run_dir/xdg/state
unset NORVALEN_FRAME_STATS NORVALEN_DEV

if [ -n "${NV_GUI_PROBE:-}" ]; then
  NV_GUI_RUN_DIR=$run_dir/xvfb "$here/run_under_xvfb.sh" \
    "$here/with_probe.sh" "$run_dir" "$NV_GUI_PROBE" "$program" ${args[@]+"${args[@]}"}
else
  NV_GUI_RUN_DIR=$run_dir/xvfb "$here/run_under_xvfb.sh" "$program" ${args[@]+"${args[@]}"}
fi
