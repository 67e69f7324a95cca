# The Docs and Modules panels and the blue box card as a new user meets
# them: a search typed a key per frame lists only the last query's hits, a
# hit's row and F1 hand its page to the opener (a fake xdg-open on PATH),
# F1 on a name of the file searches for it, the card shows only while the
# editor has the focus, and the module graph of a project opens the file a
# node stands for.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/bin" "$case_dir/docs/proj/lib"
cat > "$case_dir/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$1" >> "$case_dir/opened.txt"
OPENER
chmod +x "$case_dir/bin/xdg-open"
proj=$case_dir/docs/proj
printf '#lang racket\n(require "lib/a.rkt")\n(define (twice v) (* 2 v))\n(string-append "a" "b")\n(twice a)\n' > "$proj/main.rkt"
printf '#lang racket/base\n(require "b.rkt")\n(provide a)\n(define a b)\n' > "$proj/lib/a.rkt"
printf '#lang racket/base\n(provide b)\n(define b 1)\n' > "$proj/lib/b.rkt"
# A decoy: lib/a.rkt's "b.rkt" is lib/b.rkt, never this one.
printf '#lang racket/base\n(provide zzz)\n(define zzz 0)\n' > "$proj/b.rkt"

typing=""
for ch in s t r i n g - a p p e n d; do typing="$typing{\"type\": \"$ch\"}, "; done
script=$(script_file docs '{"steps": [
  {"wait_until": "racket-ready"},
  {"open_folder": "@RUN_DIR@/proj"}, {"open": "@RUN_DIR@/proj/main.rkt"}, {"wait_until": "check-done"},
  {"command": "SearchDocs"}, {"wait_frames": 3}, '"$typing"'
  {"wait_until": "docs-ready"}, {"log_docs": true}, {"screenshot": "@RUN_DIR@/docs.png"},
  {"click_id": ["docs-hit", 0]},
  {"command": "FocusEditor"}, {"key": "ctrl+home"}, {"key": "down"}, {"key": "down"}, {"key": "down"},
  {"key": "right"}, {"key": "right"}, {"key": "right"}, {"key": "f1"},
  {"key": "end"}, {"key": "left"}, {"wait_until": "server-idle"}, {"wait_frames": 3}, {"wait_until": "server-idle"},
  {"log_bluebox": true}, {"screenshot": "@RUN_DIR@/bluebox.png"},
  {"command": "FocusInteractions"}, {"wait_frames": 3}, {"log_bluebox": true},
  {"command": "FocusEditor"}, {"key": "ctrl+home"}, {"key": "down"}, {"key": "down"},
  {"key": "right"}, {"key": "right"}, {"key": "right"}, {"key": "right"}, {"key": "right"}, {"key": "right"},
  {"key": "right"}, {"key": "right"}, {"key": "right"}, {"key": "right"}, {"key": "f1"},
  {"wait_frames": 3}, {"wait_until": "docs-ready"}, {"log_docs": true},
  {"command": "ModuleBrowser"}, {"wait_frames": 3}, {"wait_until": "modules-ready"}, {"log_modules": true},
  {"screenshot": "@RUN_DIR@/modules.png"},
  {"click_id": ["module-node", 1]}, {"wait_frames": 6},
  {"command": "ModuleBrowser"}, {"wait_frames": 3}, {"wait_until": "modules-ready"}, {"log_modules": true},
  {"click_id": "modules-libs"}, {"wait_frames": 3}, {"wait_until": "modules-ready"}, {"log_modules": true},
  {"screenshot": "@RUN_DIR@/modules-libs.png"},
  {"quit": true}]}')
PATH="$case_dir/bin:$PATH" run_case docs "$script"
expect_status 0 docs
for shot in docs bluebox modules modules-libs; do
  [ -s "$run/$shot.png" ] || fail "no screenshot $shot"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/"
done

# The openers are detached children: give them time to write.
for _ in $(seq 1 300); do
  [ "$(grep -c . "$case_dir/opened.txt" 2>/dev/null)" -ge 2 ] 2>/dev/null && break
  sleep 0.1
done
python3 - "$err" "$case_dir/opened.txt" "$proj" <<'CHECK' || fail "the logged states do not hold"
import json, sys
err, opened_file, proj = sys.argv[1], sys.argv[2], sys.argv[3]
def logged(tag):
    return [json.loads(l[len("automation: " + tag + " "):]) for l in err.splitlines()
            if l.startswith("automation: " + tag + " ")]
def check(ok, what):
    if not ok:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)
docs = logged("docs")
check(len(docs) == 2, "two docs logs")
first = docs[0]
check(first["query"] == "string-append" and not first["in_flight"], "the last query's state: %r" % first["query"])
hits = first["hits"]
check(hits and all("string-append" in h["name"] for h in hits), "hits of another query: %r" % [h["name"] for h in hits])
check(hits[0]["name"] == "string-append" and "racket/base" in hits[0]["libs"], "racket/base's first: %r" % hits[0])
# The two openers run side by side: either may write first.
opened = [o for o in open(opened_file).read().split("\n") if o] if __import__("os").path.exists(opened_file) else []
check(len(opened) >= 2, "two pages handed to the opener: %r" % opened)
check(hits[0]["url"] in opened, "the row's page: %r" % opened)
check(all("string-append" in o and o.startswith("file://") for o in opened), "F1's page: %r" % opened)
check(docs[1]["query"] == "twice", "F1 on a local name searches it: %r" % docs[1]["query"])
box = logged("bluebox")
check(len(box) == 2, "two bluebox logs")
check(box[0]["name"] == "string-append" and box[0]["lines"][0].startswith("(string-append str ...)"),
      "the card's box: %r" % box[0])
check(box[0]["rect"] is not None, "the card painted while the editor has the focus")
check(box[1]["rect"] is None, "the card hidden without the focus")
mods = logged("modules")
check(len(mods) == 3, "three module logs")
g = mods[0]
paths = sorted(n["path"] for n in g["nodes"] if n["path"])
check(paths == sorted([proj + "/main.rkt", proj + "/lib/a.rkt", proj + "/lib/b.rkt"]), "the project graph: %r" % paths)
check(not g["include_libs"] and not any(n["lib"] for n in g["nodes"]), "no libraries")
check(len(g["edges"]) == 2, "two edges: %r" % g["edges"])
clicked = g["nodes"][1]["path"]
check(mods[1]["nodes"][0]["path"] == clicked, "the clicked node's file opened: %r" % mods[1]["nodes"][0])
check(mods[2]["include_libs"] and any(n["lib"] for n in mods[2]["nodes"]), "the switch brings in libraries")
CHECK
echo PASS
