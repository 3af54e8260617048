#!/usr/bin/env bash
# The shell against the bare baseline, side by side in one run:
#   start to window shown and start to first paint (the first frame of the window
#   showing the page, not a blank one), median of RUNS launches each, alternating,
#   idle PSS of every process of the program (web and network processes included),
#   median round trip of 1,000 no-op native calls from the page.
# Usage: [PAGE=<the page folder the program embeds>] bench/shell_bench.sh [build folder, default build/release]
# (needs DISPLAY; the baseline serves PAGE, by default web/dist or the stand-in page)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${RUNS:-5}
studio=$build/src/main/quillaro-studio
baseline=$build/bench/baseline/bench-baseline
roundtrip=$build/bench/baseline/bench-studio-roundtrip
page=${PAGE:-web/dist}
[ -f "$page/index.html" ] || page=tests/e2e/standin-page
title='Quillaro Studio｜Vessan创作'

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi

. bench/process_memory.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh_env() {  # each launch: empty per-user folders, so every start is a first start
  rm -rf "$work/home"
  mkdir -p -m 700 "$work/home/run"
  export XDG_RUNTIME_DIR=$work/home/run XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
    XDG_CACHE_HOME=$work/home/cache
}

# launch <window title> <command...>: prints "<ms to shown> <pss kB after 3 s idle> <ms to first paint>"
launch() {
  local name=$1; shift
  fresh_env
  local start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  local pid=$!
  local shown="" id=""
  for _ in $(seq 2000); do
    if id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null); then shown=$(date +%s%N); break; fi
    sleep 0.005
  done
  # A frame with the page in it has many colours; a window not yet painted has one or two.
  local painted=""
  for _ in $(seq 400); do
    [ -n "$id" ] || break
    if [ "$(import -window "${id%%$'\n'*}" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0)" -ge 64 ]; then
      painted=$(date +%s%N); break
    fi
  done
  sleep 3
  local pss
  pss=$(pss_kb "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$shown" ] || { echo "never shown: $*" >&2; exit 1; }
  [ -n "$painted" ] || { echo "never painted: $*" >&2; exit 1; }
  echo "$(( (shown - start) / 1000000 )) $pss $(( (painted - start) / 1000000 ))"
}

median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

: >"$work/studio" ; : >"$work/baseline"
for _ in $(seq "$runs"); do
  launch baseline "$baseline" "$page" >>"$work/baseline"
  launch "$title" "$studio" >>"$work/studio"
done
b_start=$(cut -d' ' -f1 "$work/baseline" | median); s_start=$(cut -d' ' -f1 "$work/studio" | median)
b_pss=$(cut -d' ' -f2 "$work/baseline" | median); s_pss=$(cut -d' ' -f2 "$work/studio" | median)
b_paint=$(cut -d' ' -f3 "$work/baseline" | median); s_paint=$(cut -d' ' -f3 "$work/studio" | median)

# round_trip <report file> <command...>: prints "<median ms> <mean ms>"
round_trip() {
  local report=$1; shift
  fresh_env
  export QUILLARO_E2E_REPORT=$report
  "$@" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 600); do [ -s "$report" ] && break; sleep 0.1; done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  python3 -c "import json,sys; r=json.load(open(sys.argv[1])); print(f\"{r['median_ms']:.3f} {r['mean_ms']:.3f}\")" "$report"
}
read -r median_ms mean_ms < <(round_trip "$work/roundtrip.json" "$roundtrip")
read -r floor_median floor_mean < <(round_trip "$work/floor.json" "$baseline" bench/baseline/roundtrip-page --ipc-echo)

frame_ms() {  # how long one read-back of the whole screen takes here: a bound on a window's
  local t
  t=$(date +%s%N)
  import -window root png:- >/dev/null 2>&1
  echo $(( ($(date +%s%N) - t) / 1000000 ))
}
ratio() { python3 -c "print(f'{$1/$2:.2f}')"; }
echo "page: $page, $runs launches each"
echo "start to window shown: shell ${s_start} ms, baseline ${b_start} ms, ratio $(ratio "$s_start" "$b_start") (target <= 1.30)"
echo "start to first paint: shell ${s_paint} ms, baseline ${b_paint} ms, ratio $(ratio "$s_paint" "$b_paint") (target <= 1.30)"
echo "  (frames are read back by screenshots, each under $(frame_ms) ms: the resolution of both)"
echo "idle PSS, all processes: shell ${s_pss} kB, baseline ${b_pss} kB, ratio $(ratio "$s_pss" "$b_pss") (target <= 1.30)"
echo "native call round trip: median ${median_ms} ms, mean ${mean_ms} ms over 1,000 calls (target <= 0.5 ms)"
echo "  the same calls to a bare custom scheme answering null: median ${floor_median} ms, ratio $(ratio "$median_ms" "$floor_median")"
