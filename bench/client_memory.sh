#!/usr/bin/env bash
# The client's memory beside a bare web-view program, both on the same pages
# of the local stand-in: the proportional set size (shared pages counted
# once) summed over each program's whole process tree, its web-engine
# processes included, once the client has logged in and shown its windows
# ("start") and again after a walk through its web pages (music guide, DJ
# zone, personal space, back to the home page). The bare program
# (bench_mainwindow --bare) shows the home page's two pages in two
# QWebEngineViews, then loads the walk's pages into them. Medians of the runs,
# ratios within this run; the machine's load is printed, as PSS shares pages
# with every other process that maps the same libraries.
#   bench/client_memory.sh [RUNS]   (default 3; needs xvfb-run and xdotool;
#   build the targets yoxa_trial and bench_mainwindow first)
set -euo pipefail
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
runs=${1:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${YOXA_BUILD_DIR:-$top/build}
stage="$build/stage"
for tool in xvfb-run xdotool python3; do
  command -v "$tool" >/dev/null || { echo "client_memory: $tool is missing" >&2; exit 1; }
done
[ -x "$stage/bin/YoXaLive" ] && [ -x "$build/bench/bench_mainwindow" ] || {
  echo "client_memory: build yoxa_trial and bench_mainwindow first" >&2; exit 1; }

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/yoxa-memory.XXXXXX")
chmod 700 "$run_dir"
standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ]; then kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true; fi
  rm -rf "$run_dir"
}
trap cleanup EXIT
# The trial run's home, as scripts/run and scripts/screenshots use it: the
# remembered account logs in by itself.
home="$build/trial-home"
( umask 077 && mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime" )
chmod 700 "$home" "$home/runtime"
export YOXA_REGISTRY_FILE="$home/registry.ini"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
"$stage/bin/yoxa-standin" --state-dir "$run_dir/standin" --install "$stage" >"$run_dir/standin.log" 2>&1 &
standin_pid=$!
for _ in $(seq 1 200); do
  [ -f "$run_dir/standin/ports" ] && break
  sleep 0.05
done
[ -f "$run_dir/standin/ports" ] || { echo "client_memory: the stand-in did not start" >&2; exit 1; }
# The pages' site as the stand-in wrote it into the staged settings.
site=$(sed -n 's/^UPDATE_HOST_URL=\(.*\)\r\{0,1\}$/\1/p' "$stage/bin/Config.ini" | tr -d '\r' | head -n 1)
case "$site" in http://127.0.0.1:*) ;; *) echo "client_memory: no local pages' site ($site)" >&2; exit 1 ;; esac

# PSS in kB of the process tree under the given pid, and its process count.
cat >"$run_dir/pss.py" <<'EOF'
import os, sys
root = int(sys.argv[1])
children = {}
for name in os.listdir("/proc"):
    if not name.isdigit():
        continue
    try:
        text = open(f"/proc/{name}/stat").read()
    except OSError:
        continue
    parent = int(text[text.rfind(")") + 2:].split()[1])
    children.setdefault(parent, []).append(int(name))
tree, total = [root], 0
for pid in tree:
    tree.extend(children.get(pid, []))
for pid in tree:
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            if line.startswith("Pss:"):
                total += int(line.split()[1])
    except OSError:
        pass
print(total, len(tree))
EOF

# One round under its own X server: writes "start-kB processes walk-kB processes".
cat >"$run_dir/round.sh" <<'EOF'
set -eu
kind=$1 client=$2 log=$3 pss=$4 site=$5 go=$6
wait_for() { for _ in $(seq 1 600); do grep -q "$1" "$log" && return 0; sleep 0.1; done; return 1; }
if [ "$kind" = client ]; then
  "$client" >"$log" 2>&1 &
  pid=$!
  wait_for "YoXaLive: logged in" || { kill "$pid"; echo "no login" >&2; exit 1; }
  sleep 3  # the windows paint and the home page loads
  start=$(python3 "$pss" "$pid")
  win=$(xdotool search --onlyvisible --name "^韦墨音乐软件\$" | head -n 1)
  for x in 90 158 609 27; do  # music guide, DJ zone, personal space, home page
    xdotool mousemove --window "$win" "$x" 71 click 1
    sleep 2  # the page loads from the stand-in
  done
else
  "$client" --bare "$go" "$site/q7v/filefolder/staticfiles/index_right_top.htm" \
    "$site/q7v/filefolder/staticfiles/index_right_bottom.htm" "$site/q7v/filefolder/staticfiles/musicnav.htm" \
    "$site/q7v/filefolder/staticfiles/dj_index.htm" "$site/space/?page=interface/index" >"$log" 2>&1 &
  pid=$!
  wait_for "bare: loaded" || { kill "$pid"; echo "the bare program did not load its pages" >&2; exit 1; }
  sleep 3
  start=$(python3 "$pss" "$pid")
  touch "$go"
  wait_for "bare: walked" || { kill "$pid"; echo "the bare program did not walk" >&2; exit 1; }
fi
sleep 2
walk=$(python3 "$pss" "$pid")
kill "$pid"
wait "$pid" || true
echo "$start $walk"
EOF

uptime
results="$run_dir/results"
for round in $(seq 1 "$runs"); do
  for kind in client bare; do
    program="$stage/bin/YoXaLive"
    [ "$kind" = bare ] && program="$build/bench/bench_mainwindow"
    line=$(xvfb-run -a -s "-screen 0 1280x1024x24" env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb \
      bash "$run_dir/round.sh" "$kind" "$program" "$run_dir/$kind-$round.log" "$run_dir/pss.py" "$site" \
      "$run_dir/go-$round") || { echo "client_memory: a $kind round failed:"; tail -n 20 "$run_dir/$kind-$round.log"; exit 1; }
    echo "$kind $line" | tee -a "$results"
  done
done
uptime
python3 - "$results" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    kind, start, startCount, walk, walkCount = line.split()
    rows.setdefault(kind, []).append((int(start), int(startCount), int(walk), int(walkCount)))
def median(kind, i):
    return statistics.median(r[i] for r in rows[kind])
for kind in ("client", "bare"):
    print(f"{kind:7s} start PSS {median(kind, 0) / 1024:7.1f} MB ({median(kind, 1):.0f} processes)"
          f"   after the walk {median(kind, 2) / 1024:7.1f} MB ({median(kind, 3):.0f} processes)   ({len(rows[kind])} runs)")
print(f"ratio client/bare: start {median('client', 0) / median('bare', 0):.2f}x, "
      f"after the walk {median('client', 2) / median('bare', 2):.2f}x")
EOF
