#!/usr/bin/env bash
# The program against the bare baseline, side by side in one run. The baseline is
# GTK 3 + WebKitGTK showing a hello page (bench/baseline/hello-page), so each ratio
# shows what the program and its own page cost:
#   start to window shown: from the launch to the X server's MapNotify of the window
#     (bench-map-notify), not a poll;
#   start to first paint: to the first screenshot of the window with the page in it
#     (many colours; a window not yet painted has one or two);
#   idle PSS of every process of the program (web and network processes included),
#     3 s after the first paint; where the program paints its page on the CPU (no GPU
#     here), also beside the bare window told to do the same;
#   each over RUNS launches (default 5), the two programs taking turns, with median,
#   min and max;
#   the native-call round trip: 1,000 calls from the program's real page through the
#     real command table (the test build e2e-studio-page, which lets the script run
#     the timing in the page), beside the same calls to the bare window's scheme that
#     answers null; ROUNDS (default 5) rounds each, median, min and max.
# Usage: bench/shell_bench.sh [build folder, default build/release]   (needs DISPLAY)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${RUNS:-5}
rounds=${ROUNDS:-5}
studio=$build/src/studio/quillaro-studio
driven=$build/tests/e2e/e2e-studio-page
baseline=$build/bench/baseline/bench-baseline
watcher=$build/bench/baseline/bench-map-notify
scenario=shell_bench

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi
[ -n "${DISPLAY:-}" ] || { echo "shell_bench: no DISPLAY"; exit 1; }
for program in "$studio" "$driven" "$baseline" "$watcher"; do
  [ -x "$program" ] || { echo "shell_bench: $program is missing (build the preset first)"; exit 1; }
done

. bench/process_memory.sh
. tests/e2e/window_lib.sh
begin_scratch
shots=$work  # a failure's screenshot stays out of the build folder

launches=0
fresh_env() {  # each launch: new empty per-user folders, so every start is a first start
  # (a new folder each time: a web process may still write its caches into the last one)
  launches=$((launches + 1))
  local home=$work/home-$launches
  mkdir -p -m 700 "$home/run"
  export XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
}

# launch <window title> <command...>: prints "<ms to shown> <pss kB> <ms to first paint> <1 when it
# paints on the CPU, else 0>"
launch() {
  local name=$1; shift
  fresh_env
  local events=$work/map-events
  : >"$events"
  "$watcher" >"$events" &
  local watching=$!
  for _ in $(seq 200); do grep -q '^ready$' "$events" && break; sleep 0.01; done
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  local pid=$!
  local shown="" id=""
  for _ in $(seq 2000); do
    read -r shown id < <(awk -v t="$name" '$1 != "ready" { n = $1; w = $2; $1 = ""; $2 = ""; sub(/^  /, ""); if ($0 == t) { print n, w; exit } }' "$events") || true
    [ -n "$shown" ] && break
    sleep 0.005
  done
  kill "$watching" 2>/dev/null || true
  wait "$watching" 2>/dev/null || true
  local painted=""
  for _ in $(seq 400); do
    [ -n "$id" ] || break
    if [ "$(import -window "$id" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0)" -ge 64 ]; then
      painted=$(date +%s%N); break
    fi
  done
  sleep 3
  local pss cpu
  pss=$(pss_kb "$pid")
  cpu=$(paints_on_cpu "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$shown" ] || { echo "never shown: $*" >&2; exit 1; }
  [ -n "$painted" ] || { echo "never painted: $*" >&2; exit 1; }
  echo "$(( (shown - start) / 1000000 )) $pss $(( (painted - start) / 1000000 )) $cpu"
}

# spread <file> <column>: "median min max"
spread() {
  cut -d' ' -f"$2" "$1" | sort -n | awk '{a[NR]=$1} END{m = NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; print m, a[1], a[NR]}'
}

: >"$work/studio"; : >"$work/baseline"; : >"$work/baseline_cpu"
for _ in $(seq "$runs"); do
  launch baseline "$baseline" bench/baseline/hello-page >>"$work/baseline"
  launch "$title" "$studio" >>"$work/studio"
  launch baseline env WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 "$baseline" bench/baseline/hello-page >>"$work/baseline_cpu"
done

# The round trip in the real page, through the page driver of the test build.
measure_js=$(python3 -c "import re,sys; print(re.sub(r'/\*.*?\*/', '', open(sys.argv[1]).read(), flags=re.S))" \
  bench/baseline/roundtrip-page/measure.js)
studio_round_trip() {  # prints the round's median ms
  fresh_env
  mkfifo "$work/drive"
  : >"$work/answers"
  export QUILLARO_E2E_DRIVE=$work/drive QUILLARO_E2E_ANSWER=$work/answers
  "$driven" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 200); do [ -s "$work/answers" ] && break; sleep 0.1; done
  wait_page "find('.rail [data-route=settings]')" "showed the side rail"
  local report
  report=$(ask "$measure_js return await measure('cancel_saved_image_download', { transferId: 'bench-round-trip' });")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$work/drive"
  unset QUILLARO_E2E_DRIVE QUILLARO_E2E_ANSWER
  python3 -c "import json,sys; r=json.loads(sys.argv[1]); assert r['reply'] == 'null', r; print(f\"{r['median_ms']:.4f}\")" "$report"
}
baseline_round_trip() {
  fresh_env
  local report=$work/floor.json
  rm -f "$report"
  QUILLARO_E2E_REPORT=$report "$baseline" bench/baseline/roundtrip-page --ipc-echo >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 600); do [ -s "$report" ] && break; sleep 0.1; done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  python3 -c "import json,sys; r=json.load(open(sys.argv[1])); print(f\"{r['median_ms']:.4f}\")" "$report"
}
: >"$work/studio_rt"; : >"$work/baseline_rt"
for _ in $(seq "$rounds"); do
  studio_round_trip >>"$work/studio_rt"
  baseline_round_trip >>"$work/baseline_rt"
done

frame_ms() {  # how long one read-back of the whole screen takes here: the resolution of the paint figure
  local t
  t=$(date +%s%N)
  import -window root png:- >/dev/null 2>&1
  echo $(( ($(date +%s%N) - t) / 1000000 ))
}
line() {  # line <what> <unit> <target, or - for none> <studio file> <baseline file> <column>
  read -r sm smin smax < <(spread "$4" "$6")
  read -r bm bmin bmax < <(spread "$5" "$6")
  python3 -c "
s, b, t = float('$sm'), float('$bm'), '$3'
r = s / b
verdict = '' if t == '-' else f' (target <= {float(t):.2f})' + ('' if r <= float(t) else '  MISSED')
print(f'$1: program {s:g} ($smin..$smax) $2, baseline {b:g} ($bmin..$bmax) $2, ratio {r:.2f}' + verdict)"
}
echo "program: $studio with its page; baseline: the bare window with bench/baseline/hello-page; $runs launches each"
line "start to window shown (MapNotify)" ms 1.30 "$work/studio" "$work/baseline" 1
line "start to first paint" ms 1.30 "$work/studio" "$work/baseline" 3
echo "  (frames are read back by screenshots, each under $(frame_ms) ms: the resolution of both)"
line "idle PSS, all processes" kB 1.30 "$work/studio" "$work/baseline" 2
if [ "$(cut -d' ' -f4 "$work/studio" | sort -u)" = 1 ]; then
  line "  beside the bare window painting on the CPU too" kB - "$work/studio" "$work/baseline_cpu" 2
fi
read -r rm rmin rmax < <(spread "$work/studio_rt" 1)
echo "native call round trip, real page and real table: median ${rm} ms (${rmin}..${rmax}) over $rounds rounds of 1,000 calls (target <= 0.5 ms)"
line "  the same calls to the bare echo scheme" ms - "$work/studio_rt" "$work/baseline_rt" 1
