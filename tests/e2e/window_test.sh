#!/usr/bin/env bash
# Real-window scenarios under X: window_test.sh <scenario> <program folder> <build folder>
# Each scenario runs the programs with folders of its own and reads the window
# back with xdotool / xwininfo / xprop.
set -euo pipefail
# GTK and WebKit want a session bus; give each scenario its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi
scenario=$1
bin=$2
build=$3
studio=$build/src/main/quillaro-studio
# The stand-in page calls show_main_window as soon as its script runs.
standin=$bin/e2e-studio-standin

if [ -z "${DISPLAY:-}" ]; then echo "window_test: no DISPLAY (./test starts Xvfb)"; exit 1; fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # WebKit's helper processes end a moment after the program; they may still write their caches.
  for _ in $(seq 50); do rm -rf "$work" 2>/dev/null && break; sleep 0.1; done
  return 0
}
trap cleanup EXIT
mkdir -p -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
state_file=$XDG_CONFIG_HOME/com.kestrav.studio/.window-state.json
title='Quillaro Studio｜Vessan创作'

fail() { echo "FAIL: $*"; exit 1; }

start() {  # start <program>; sets $pid
  "$@" >"$work/out.$#.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}

window_id() {  # the toplevel with the title (not GTK's 10 x 10 leader), waiting up to 10 s
  local id=""
  for _ in $(seq 100); do
    for candidate in $(xdotool search --name "^${title}\$" 2>/dev/null || true); do
      if [ "$(xwininfo -id "$candidate" | awk '/Width:/{print $2}')" -gt 100 ]; then id=$candidate; fi
    done
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "no window titled $title"
  echo "$id"
}

map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'; }

wait_viewable() {  # wait_viewable <id> <seconds>; prints the seconds it took
  local start_ns=$(date +%s%N)
  for _ in $(seq $(( $2 * 20 ))); do
    if [ "$(map_state "$1")" = IsViewable ]; then echo $(( ($(date +%s%N) - start_ns) / 1000000 )); return 0; fi
    sleep 0.05
  done
  fail "window $1 not shown within $2 s"
}

stop() {  # stop <pid>: the program keeps its geometry on SIGTERM
  kill -TERM "$1"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  fail "program $1 did not end"
}

case $scenario in
  shown_by_page)
    start "$standin"
    id=$(window_id)
    wait_viewable "$id" 4 >/dev/null
    [ "$(xdotool getwindowname "$id")" = "$title" ] || fail "title"
    read -r x y w h < <(geometry "$id")
    [ "$w $h" = "1200 780" ] || fail "size $w x $h"
    # First run: centred on the 1920 x 1080 screen.
    [ "$x $y" = "360 150" ] || fail "not centred: $x $y"
    xprop -id "$id" WM_NORMAL_HINTS | grep -q 'minimum size: 1040 by 640' || fail "minimum size hint"
    xprop -id "$id" _MOTIF_WM_HINTS | grep -q '0x2, 0x0, 0x0' || fail "window is decorated"
    xprop -id "$id" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "32 x 32 icon"
    ;;
  watchdog)
    started=$(date +%s%N)
    start "$bin/e2e-studio-silent"
    id=$(window_id)
    sleep 3
    [ "$(map_state "$id")" = IsUnMapped ] || fail "window visible before the watchdog"
    wait_viewable "$id" 6 >/dev/null
    elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$elapsed" -ge 4500 ] && [ "$elapsed" -le 8000 ] || fail "shown after $elapsed ms, expected about 5000"
    ;;
  second_instance)
    start "$bin/e2e-studio-silent"
    first=$pid
    id=$(window_id)
    sleep 1
    [ "$(map_state "$id")" = IsUnMapped ] || fail "hidden at start"
    began=$(date +%s%N)
    "$bin/e2e-studio-silent" --from-second-launch >"$work/second.log" 2>&1 || fail "second launch failed"
    took=$(( ($(date +%s%N) - began) / 1000000 ))
    [ "$took" -lt 2000 ] || fail "second launch took $took ms"
    # Raised by the hand-over, well before the watchdog's 5 s.
    wait_viewable "$id" 2 >/dev/null
    kill -0 "$first" || fail "first instance ended"
    viewable=0
    for candidate in $(xdotool search --name "^${title}\$"); do
      [ "$(map_state "$candidate")" = IsViewable ] && viewable=$((viewable + 1))
    done
    [ "$viewable" = 1 ] || fail "$viewable windows are shown"
    ;;
  geometry)
    start "$standin"
    id=$(window_id)
    wait_viewable "$id" 4 >/dev/null
    xdotool windowmove "$id" 140 90
    xdotool windowsize "$id" 1300 820
    sleep 0.5
    stop "$pid"
    [ -f "$state_file" ] || fail "no window-state file"
    grep -q '"visible"' "$state_file" && fail "visibility was saved"
    start "$standin"
    id=$(window_id)
    wait_viewable "$id" 4 >/dev/null
    read -r x y w h < <(geometry "$id")
    [ "$x $y $w $h" = "140 90 1300 820" ] || fail "restored as $x $y $w $h"
    stop "$pid"
    # A window still hidden when the program ends starts hidden again.
    start "$bin/e2e-studio-silent"
    id=$(window_id)
    sleep 1
    stop "$pid"
    start "$bin/e2e-studio-silent"
    id=$(window_id)
    sleep 2
    [ "$(map_state "$id")" = IsUnMapped ] || fail "a hidden window came back visible"
    read -r x y w h < <(geometry "$id")
    [ "$w $h" = "1300 820" ] || fail "geometry lost by a hidden run: $w x $h"
    ;;
  page_probe)
    export QUILLARO_E2E_REPORT=$work/report.json
    start "$bin/e2e-studio-probe"
    for _ in $(seq 150); do [ -s "$QUILLARO_E2E_REPORT" ] && break; sleep 0.1; done
    [ -s "$QUILLARO_E2E_REPORT" ] || fail "the probe page reported nothing"
    python3 "$(dirname "$0")/check_probe.py" "$QUILLARO_E2E_REPORT"
    ;;
  screenshot)
    # The program as built, with its page; the watchdog shows it at the latest.
    start "$studio"
    id=$(window_id)
    wait_viewable "$id" 10 >/dev/null
    sleep 1
    import -window root "$build/quillaro-window.png"
    [ -s "$build/quillaro-window.png" ] || fail "no screenshot"
    echo "screenshot: $build/quillaro-window.png"
    ;;
  drag_out)
    echo "image bytes" >"$work/out.png"
    "$bin/e2e-drag-probe" "$work/out.png" >"$work/drag.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q ready "$work/drag.log" && break; sleep 0.1; done
    id=$(xdotool search --sync --onlyvisible --name '^drag probe$' | head -1)
    read -r x y w h < <(geometry "$id")
    xdotool mousemove $((x + 100)) $((y + 100))
    xdotool mousedown 1
    for _ in $(seq 50); do grep -q drag-begin "$work/drag.log" && break; sleep 0.1; done
    grep -q '^started$' "$work/drag.log" || fail "the drag did not start: $(cat "$work/drag.log")"
    grep -q '^drag-begin$' "$work/drag.log" || fail "GTK began no drag"
    xdotool mousemove $((x + 150)) $((y + 140))
    sleep 0.3
    xdotool key Escape
    for _ in $(seq 50); do grep -q drag-end "$work/drag.log" && break; sleep 0.1; done
    xdotool mouseup 1
    grep -q 'drag-failed user-cancelled' "$work/drag.log" || fail "Esc did not cancel: $(cat "$work/drag.log")"
    # With the button up, a drag is refused rather than started.
    : >"$work/drag.log"
    xdotool windowfocus --sync "$id" key space
    for _ in $(seq 50); do grep -q 'refused\|started' "$work/drag.log" && break; sleep 0.1; done
    grep -q 'refused: the mouse button is no longer held' "$work/drag.log" || fail "drag after release: $(cat "$work/drag.log")"
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "ok: $scenario"
