# Two library files' module graphs compared in the window with their
# libraries shown, as a user browsing them would: racket/list.rkt's and
# the data package's heap.rkt, each opened in place. Each logged graph
# holds the same modules and requires as a walk of `module->imports` done
# apart. Both graphs (about 100 and 200 modules) stay far within the
# server's 30-second limit on a loaded machine; a graph of the GUI
# libraries (2htdp/universe, 650 modules) did not.
source "$(dirname "$0")/../lib.sh"
source_dir=$(cd "$gui_dir/../.." && pwd)

list_rkt=/usr/share/racket/collects/racket/list.rkt
heap_rkt=/usr/share/racket/pkgs/data-lib/data/heap.rkt
for f in "$list_rkt" "$heap_rkt"; do
  [ -f "$f" ] || fail "no $f"
done

graph_steps() {
  printf '{"open": "%s"}, {"wait_frames": 3},
  {"command": "ModuleBrowser"}, {"wait_frames": 3}, {"wait_until": "modules-ready"},
  {"click_id": "modules-libs"}, {"wait_frames": 3}, {"wait_until": "modules-ready"}, {"wait_frames": 3},
  {"log_modules": true}, {"screenshot": "@RUN_DIR@/%s.png"},' "$1" "$2"
}
script=$(script_file graphs '{"steps": [
  {"wait_until": "racket-ready"},
  '"$(graph_steps "$list_rkt" modules-list)"'
  '"$(graph_steps "$heap_rkt" modules-heap)"'
  {"quit": true}]}')
run_case graphs "$script"
expect_status 0 graphs
for shot in modules-list modules-heap; do
  [ -s "$run/$shot.png" ] || fail "no screenshot $shot"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/"
done

racket "$source_dir/tests/racket/module_walk.rkt" "$list_rkt" > "$case_dir/list-walk.json" || fail "the walk of list.rkt failed"
racket "$source_dir/tests/racket/module_walk.rkt" "$heap_rkt" > "$case_dir/heap-walk.json" ||
  fail "the walk of heap.rkt failed"

python3 - "$err" "$case_dir/list-walk.json" "$case_dir/heap-walk.json" "$list_rkt" "$heap_rkt" <<'CHECK' ||
import json, sys
err, walks, files = sys.argv[1], sys.argv[2:4], sys.argv[4:6]
def check(ok, what):
    if not ok:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)
graphs = [json.loads(l[len("automation: modules "):]) for l in err.splitlines()
          if l.startswith("automation: modules ")]
check(len(graphs) == 2, "two module logs, got %d" % len(graphs))
for g, walk_file, file in zip(graphs, walks, files):
    walk = json.load(open(walk_file))
    check(g["include_libs"] and not g["loading"] and g["error"] is None, "%s: a graph with libraries" % file)
    check(g["nodes"][0]["path"] == file, "%s: its own node first" % file)
    nodes = [(n["path"], n["label"]) for n in g["nodes"]]
    edges = {(nodes[a], nodes[b]) for a, b in g["edges"]}
    want_nodes = {tuple(n) for n in walk["nodes"]}
    want_edges = {(tuple(a), tuple(b)) for a, b in walk["edges"]}
    check(len(nodes) == len(set(nodes)), "%s: a module listed twice" % file)
    check(set(nodes) == want_nodes, "%s: modules differ from the walk: %d against %d, e.g. %r" % (
        file, len(nodes), len(want_nodes), sorted(set(nodes) ^ want_nodes)[:3]))
    check(edges == want_edges, "%s: requires differ from the walk: %d against %d, e.g. %r" % (
        file, len(edges), len(want_edges), sorted(edges ^ want_edges)[:3]))
    check(sum(len(l) for l in g["layers"]) == len(nodes), "%s: every module in one layer" % file)
print("list.rkt: %d modules, %d requires; heap.rkt: %d modules, %d requires" % (
    len(graphs[0]["nodes"]), len(graphs[0]["edges"]), len(graphs[1]["nodes"]), len(graphs[1]["edges"])))
CHECK
  fail "the logged graphs do not match the walks"
echo PASS
