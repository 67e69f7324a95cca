#!/usr/bin/env bash
# The folders under src/ are layers, lowest first. A file may include only
# its own folder and the folders before it; tests/<folder> is held to its
# folder's rule. Each library in CMakeLists.txt links exactly the layers its
# sources include, and the README's layer table says the same in its "may
# use" column. Prints every breach and fails when there is one.
#
# Usage: layers.sh [source-dir]
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2

layers=(util platform editor kit theme racket workspace terminal update config editor_view visualizer app ui)
# Rank of each folder; the services share one floor, so none of them
# includes another, and so do the widgets over models.
declare -A rank=(
    [util]=0 [platform]=1 [editor]=2 [kit]=3
    [theme]=4 [racket]=4 [workspace]=4 [terminal]=4 [update]=4
    [config]=5 [editor_view]=6 [visualizer]=6 [app]=7 [ui]=8
)
# Generated headers belong to the library that embeds them.
generated_ok() { [[ "$1" == embedded ]]; }

failures=0
fail() { echo "layers: $*"; failures=$((failures + 1)); }

# Folders included by the files given, one per line.
included_folders() {
    grep -ho '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]*/' "$@" 2>/dev/null \
        | sed 's/.*"//; s|/$||' | sort -u
}

check_file() {
    local file="$1" layer="$2" line folder
    while IFS= read -r line; do
        folder="${line#*\"}"; folder="${folder%%/*}"
        generated_ok "$folder" && continue
        if [[ -z "${rank[$folder]+x}" ]]; then
            fail "$file includes \"$folder/\", which is no layer"
        elif [[ "$folder" != "$layer" && ${rank[$folder]} -ge ${rank[$layer]} ]]; then
            fail "$file ($layer) includes \"$folder/\", which does not come before it"
        fi
    done < <(grep -h '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]*/' "$file")
}

for layer in "${layers[@]}"; do
    for dir in "src/$layer" "tests/$layer"; do
        [[ -d "$dir" ]] || continue
        while IFS= read -r f; do check_file "$f" "$layer"; done \
            < <(find "$dir" -name '*.h' -o -name '*.cpp')
    done
done
for dir in src tests; do
    for d in "$dir"/*/; do
        name=$(basename "$d")
        [[ -n "${rank[$name]+x}" || "$name" == gui ]] || fail "$d is no layer"
    done
done

# Each library's link list names exactly the layers its sources include.
for layer in "${layers[@]}"; do
    [[ -d "src/$layer" ]] || continue
    row=$(grep -E "^nv_module\($layer[[:space:]]" CMakeLists.txt)
    if [[ -z "$row" ]]; then fail "CMakeLists.txt has no nv_module($layer …)"; continue; fi
    linked=$(grep -o 'nv_[a-z_]*' <<<"${row#*src/$layer}" | sed 's/^nv_//' | sort -u)
    files=$(find "src/$layer" -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp')
    used=$(included_folders $files | grep -vx "$layer" | while read -r f; do
        generated_ok "$f" || echo "$f"; done | sort -u)
    if [[ "$linked" != "$used" ]]; then
        fail "nv_$layer links [$(echo $linked)] but its sources include [$(echo $used)]"
    fi
    readme_row=$(grep -E "^\| \`src/$layer/\` \|" README.md)
    if [[ -z "$readme_row" ]]; then fail "README.md's layer table has no row for src/$layer/"; continue; fi
    may_use=$(sed -E 's/[[:space:]]*\|[[:space:]]*$//; s/.*\|[[:space:]]*//' <<<"$readme_row")
    case "$may_use" in
        "—") listed="" ;;
        "all of the above")
            listed=$(for l in "${layers[@]}"; do [[ ${rank[$l]} -lt ${rank[$layer]} ]] && echo "$l"; done | sort -u) ;;
        *) listed=$(tr ',' '\n' <<<"$may_use" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | sort -u) ;;
    esac
    if [[ "$listed" != "$used" ]]; then
        fail "README.md says src/$layer/ may use [$(echo $listed)] but its sources include [$(echo $used)]"
    fi
done

if [[ $failures -gt 0 ]]; then
    echo "layers: $failures breach(es)"
    exit 1
fi
echo "layers: every include follows the layer order"
