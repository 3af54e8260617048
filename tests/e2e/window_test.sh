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

window=""
fail() {
  echo "FAIL: $*"
  # What the window showed, for whoever reads the failure.
  [ -n "$window" ] && import -window "$window" "$build/e2e-$scenario-failure.png" 2>/dev/null && echo "window at failure: $build/e2e-$scenario-failure.png"
  exit 1
}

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

# Screenshots of the window itself; a blank or single-colour frame fails.
shot() {  # shot <window id> <file>
  import -window "$1" "$2"
  [ -s "$2" ] || fail "no screenshot $2"
  local colours
  colours=$(identify -format '%k' "$2")
  [ "$colours" -ge 64 ] || fail "screenshot $2 is blank ($colours colours)"
  echo "screenshot: $2"
}

# The page driver (e2e-studio-page): ask <body of an async JS function> prints its JSON result.
# Questions go one at a time, so the answer is the line after those already there.
ask() {
  local asked
  asked=$(( $(wc -l <"$work/answers") + 1 ))
  printf '%s\n' "$1" >"$work/drive"
  for _ in $(seq 200); do
    [ "$(wc -l <"$work/answers")" -ge "$asked" ] && break
    sleep 0.05
  done
  local line
  line=$(sed -n "${asked}p" "$work/answers")
  [ -n "$line" ] || fail "the page did not answer: $1"
  case $line in "error: "*) fail "page: $line ($1)";; esac
  echo "$line"
}
# Helpers every question may use: the first element matching a selector (and a text).
js_find='const find = (s, t) => [...document.querySelectorAll(s)].find((e) => t === undefined || e.textContent.trim() === t);'
wait_page() {  # wait_page <JS condition> <what>: up to 20 s
  for _ in $(seq 100); do
    [ "$(ask "$js_find return Boolean($1);")" = true ] && return 0
    sleep 0.2
  done
  fail "page: never $2"
}
# where <selector> [text]: the element's centre in the window ("x y"), once nothing
# (a toast, say) covers it there.
where() {
  local at=""
  for _ in $(seq 50); do
    at=$(ask "$js_find const e = find('$1'${2:+, '$2'}); if (!e) return 'missing'; e.scrollIntoView({block: 'center', behavior: 'instant'}); await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); const r = e.getBoundingClientRect(); const x = Math.round(r.x + r.width / 2), y = Math.round(r.y + r.height / 2); return e.contains(document.elementFromPoint(x, y)) ? [x, y] : 'covered';")
    case $at in \[*) break;; esac
    sleep 0.2
  done
  case $at in \[*) ;; *) fail "element $1 $2: $at";; esac
  at=${at//[\[\]]/}
  echo "${at/,/ }"
}
click_at() {  # click_at <x> <y> in the window
  local wx wy _w _h
  read -r wx wy _w _h < <(geometry "$window")
  xdotool mousemove --sync $((wx + $1)) $((wy + $2)) click 1
  sleep 0.2
}
click_on() {  # click_on <selector> [text]: a real click where the element shows
  local x y
  read -r x y < <(where "$@")
  click_at "$x" "$y"
}
# pixel <png> <x> <y>: "r g b" of one pixel
pixel() { convert "$1" -format '%[fx:int(255*p{'"$2,$3"'}.r)] %[fx:int(255*p{'"$2,$3"'}.g)] %[fx:int(255*p{'"$2,$3"'}.b)]' info:; }
same_colour() {  # same_colour "r g b" "r g b": within a few steps
  local a b
  read -ra a <<<"$1"; read -ra b <<<"$2"
  for i in 0 1 2; do local d=$(( a[i] - b[i] )); [ "${d#-}" -le 12 ] || return 1; done
}
type_text() { xdotool type --delay 15 "$1"; sleep 0.2; }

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
    shot "$id" "$build/quillaro-window.png"
    ;;
  main_road)
    # A person's first run: key and gateway in the settings, a prompt, the image in the history.
    "$build/tests/fixtures/gateway/gateway-fixture" --port 0 >"$work/gateway.out" 2>"$work/gateway.err" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/gateway.out" ] && break; sleep 0.05; done
    base_url=$(head -1 "$work/gateway.out")
    [[ $base_url =~ ^http://127\.0\.0\.1:[0-9]+$ ]] || fail "gateway fixture: '$base_url' $(cat "$work/gateway.err")"
    history=$work/history
    config=$XDG_CONFIG_HOME/com.kestrav.studio
    mkdir -p "$config"
    printf '{"historyDir": "%s"}\n' "$history" >"$config/settings.json"
    mkfifo "$work/drive"
    : >"$work/answers"
    export QUILLARO_E2E_DRIVE=$work/drive QUILLARO_E2E_ANSWER=$work/answers
    start "$bin/e2e-studio-page"
    window=$(window_id)
    wait_viewable "$window" 10 >/dev/null
    for _ in $(seq 100); do [ -s "$work/answers" ] && break; sleep 0.1; done
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    wait_page "find('.rail [data-route=settings]')" "showed the side rail"

    key=sk-road-7f3a9c51e2d84b60
    click_on '.rail [data-route=settings]'
    wait_page "find('input[aria-label=\"API Key\"]')" "showed the settings"
    click_on 'input[aria-label="API Key"]'
    type_text "$key"
    click_on '#settings-service button' '保存密钥'
    wait_page "find('[data-testid=masked-key]')" "kept the key"
    click_on 'input[aria-label="接口地址"]'
    xdotool key ctrl+a
    type_text "$base_url"
    click_on '.settings-actions button' '保存设置'
    for _ in $(seq 100); do grep -q "\"baseUrl\": *\"$base_url\"" "$config/settings.json" && break; sleep 0.1; done
    grep -q "\"baseUrl\": *\"$base_url\"" "$config/settings.json" || fail "base URL not saved: $(cat "$config/settings.json")"
    grep -q "$history" "$config/settings.json" || fail "history folder lost by saving: $(cat "$config/settings.json")"
    ! grep -rqF "$key" "$XDG_CONFIG_HOME" || fail "the API key is stored in the clear"

    prompt='orange cat in a scarf, watercolour'
    click_on '.rail [data-route=generate]'
    wait_page "find('textarea.prompt-input')" "showed the generation workspace"
    click_on 'textarea.prompt-input'
    type_text "$prompt"
    click_on '.composer-actions button.primary'
    index=$history/generate/history.json
    for _ in $(seq 200); do [ -s "$index" ] && break; sleep 0.1; done
    [ -s "$index" ] || fail "nothing saved: $(ask "$js_find return [...document.querySelectorAll('.jobs, .form-error')].map((e) => e.textContent).join(' | ');")"
    python3 - "$index" "$prompt" <<'PY' || fail "history index: $(cat "$index")"
import json, os, sys
index, prompt = sys.argv[1], sys.argv[2]
entries = json.load(open(index))
assert len(entries) == 1, entries
entry = entries[0]
assert entry["prompt"] == prompt, entry["prompt"]
image = os.path.join(os.path.dirname(index), "images", entry["fileName"])
assert os.path.getsize(image) > 0, image
with open(image, "rb") as f:
    assert f.read(8) == b"\x89PNG\r\n\x1a\n", "not a PNG"
PY

    read -r history_x history_y < <(where '.rail [data-route=history]')
    click_at "$history_x" "$history_y"
    wait_page "find('.history-cell img') && find('.history-cell img').complete && find('.history-cell img').naturalWidth > 0" "showed the image in the history"
    cells=$(ask "return [...document.querySelectorAll('.history-cell img')].map((e) => e.alt);")
    [ "$cells" = "[\"$prompt\"]" ] || fail "history shows $cells"
    read -r cell_x cell_y < <(where '.history-cell img')
    shot "$window" "$work/history-page.png"
    thumb=$(pixel "$work/history-page.png" "$cell_x" "$cell_y")
    stop "$pid"

    # The program as shipped, on the same folders: the saved image shows in its history.
    unset QUILLARO_E2E_DRIVE QUILLARO_E2E_ANSWER
    start "$studio"
    window=$(window_id)
    wait_viewable "$window" 10 >/dev/null
    sleep 1
    shot "$window" "$work/home.png" >/dev/null
    ! same_colour "$(pixel "$work/home.png" "$cell_x" "$cell_y")" "$thumb" || fail "the start screen already shows the thumbnail's colour there"
    click_at "$history_x" "$history_y"
    for _ in $(seq 50); do
      sleep 0.2
      shot "$window" "$build/quillaro-history.png" >/dev/null
      same_colour "$(pixel "$build/quillaro-history.png" "$cell_x" "$cell_y")" "$thumb" && break
    done
    same_colour "$(pixel "$build/quillaro-history.png" "$cell_x" "$cell_y")" "$thumb" || fail "the program does not show the saved image"
    echo "screenshot: $build/quillaro-history.png"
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
