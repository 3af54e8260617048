# Helpers of the real-window scripts (sourced): the window, screenshots, and the page
# driver of e2e-studio-page. The caller sets $work (a scratch folder), $build and
# $scenario (for the screenshot of a failure).
title='Quillaro Studio｜Vessan创作'

# own_session "$@": the script runs again in a session bus of its own (GTK and WebKit
# want one), and needs an X display (./test starts Xvfb).
own_session() {
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    exec dbus-run-session -- "$0" "$@"
  fi
  [ -n "${DISPLAY:-}" ] || { echo "$(basename "$0"): no DISPLAY (./test starts Xvfb)"; exit 1; }
}

# A scratch folder with this run's own XDG folders; at exit every program started
# through $pids is ended and the folder removed.
begin_scratch() {
  work=$(mktemp -d)
  pids=()
  trap end_scratch EXIT
  mkdir -p -m 700 "$work/run"
  export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
}
end_scratch() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The web processes outlive the program by a moment and may still write their caches.
  for _ in $(seq 50); do rm -rf "$work" 2>/dev/null && break; sleep 0.1; done
  return 0
}

window=""
fail() {
  echo "FAIL: $*"
  # What the window showed, for whoever reads the failure.
  # $shots: where a failure's screenshot goes (the build folder unless the script says).
  local shot_file=${shots:-$build}/e2e-$scenario-failure.png
  [ -n "$window" ] && import -window "$window" "$shot_file" 2>/dev/null && echo "window at failure: $shot_file"
  exit 1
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

# shot <window id> <file>: a screenshot of the window once the page is painted in it
# (a frame not yet painted has one or two colours); after 10 s, a blank one fails.
shot() {
  local colours=0
  for _ in $(seq 50); do
    import -window "$1" "$2"
    colours=$(identify -format '%k' "$2")
    [ "$colours" -ge 64 ] && break
    sleep 0.2
  done
  [ "$colours" -ge 64 ] || fail "screenshot $2 is blank ($colours colours)"
  echo "screenshot: $2"
}

# The page driver (e2e-studio-page): ask <body of an async JS function> prints its JSON result.
# Questions go one at a time, so the answer is the line after those already there; a
# question written over several lines is sent as one.
ask() {
  local asked
  asked=$(( $(wc -l <"$work/answers") + 1 ))
  printf '%s\n' "${1//$'\n'/ }" >"$work/drive"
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
# The page's view of an element: its rectangle and the window's size.
js_rect='const box = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]; }; const view = [innerWidth, innerHeight];'

# hit_test <JS expression giving a list of elements> <what>: each one, scrolled into view,
# must lie inside the window and be the element under its own centre.
hit_test() {
  local bad
  bad=$(ask "$js_find $js_rect const els = $1; const bad = [];
    for (const e of els) {
      if (!e.isConnected) continue;
      e.scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' });
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const [l, t, r, b] = box(e), x = Math.round((l + r) / 2), y = Math.round((t + b) / 2);
      const name = (e.getAttribute('aria-label') || e.textContent || e.getAttribute('placeholder') || e.tagName).trim().slice(0, 24);
      const under = document.elementFromPoint(x, y);
      if (l < 0 || t < 0 || r > view[0] || b > view[1]) bad.push(name + ' outside the window ' + [l, t, r, b]);
      else if (e.isConnected && !e.contains(under)) bad.push(name + ' under ' + (under ? under.className || under.tagName : 'nothing'));
    }
    return els.length ? bad : ['no elements'];")
  [ "$bad" = '[]' ] || fail "$2: $bad"
}

click_at() {  # click_at <x> <y> in the window
  local wx wy _w _h
  read -r wx wy _w _h < <(geometry "$window")
  # No --sync: it waits for a motion that never comes when the pointer is already there.
  # The pointer rests a moment before the press, as a person's does: a press in the same
  # instant as the move can reach a menu that the page has not yet hovered.
  xdotool mousemove $((wx + $1)) $((wy + $2))
  sleep 0.1
  xdotool click 1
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

start() {  # start <program> [args...]; sets $pid. Every program's output goes to $work/program.log.
  "$@" >>"$work/program.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}

# start_driven <program>: a test build that the page driver steers (ask, wait_page), on a
# fresh drive pipe; returns once its window is viewable and the driver answers. Sets $pid
# and $window.
start_driven() {
  rm -f "$work/drive"; mkfifo "$work/drive"; : >"$work/answers"
  export QUILLARO_E2E_DRIVE=$work/drive QUILLARO_E2E_ANSWER=$work/answers
  start "$1"
  window=$(window_id)
  wait_viewable "$window" 10 >/dev/null
  for _ in $(seq 100); do [ -s "$work/answers" ] && break; sleep 0.1; done
}

descendants() {  # the process and all its descendants
  echo "$1"
  for child in $(pgrep -P "$1" || true); do descendants "$child"; done
}

stop() {  # stop <pid>: the program keeps its geometry on SIGTERM
  kill -TERM "$1"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  fail "program $1 did not end"
}

# first_run_setup <history folder>: starts the gateway fixture on a free loopback port
# and e2e-studio-page on that history folder, then types the API key and the gateway's
# address into the settings screen and presses the one "保存设置", as a person would;
# both must be kept. Sets $base_url, $key, $config, $window and $pid (the program, left
# running on the settings screen).
first_run_setup() {
  local history=$1
  # GATEWAY_IMAGE: a PNG for the gateway's answers instead of its 1x1 one.
  "$build/tests/fixtures/gateway/gateway-fixture" --port 0 ${GATEWAY_IMAGE:+--image "$GATEWAY_IMAGE"} \
    >"$work/gateway.out" 2>"$work/gateway.err" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/gateway.out" ] && break; sleep 0.05; done
  base_url=$(head -1 "$work/gateway.out")
  [[ $base_url =~ ^http://127\.0\.0\.1:[0-9]+$ ]] || fail "gateway fixture: '$base_url' $(cat "$work/gateway.err")"
  config=$XDG_CONFIG_HOME/com.kestrav.studio
  mkdir -p "$config"
  printf '{"historyDir": "%s"}\n' "$history" >"$config/settings.json"
  start_driven "$build/tests/e2e/e2e-studio-page"
  wait_page "find('.rail [data-route=settings]')" "showed the side rail"

  key=sk-road-7f3a9c51e2d84b60
  click_on '.rail [data-route=settings]'
  wait_page "find('input[aria-label=\"API Key\"]')" "showed the settings"
  click_on 'input[aria-label="API Key"]'
  type_text "$key"
  click_on 'input[aria-label="接口地址"]'
  xdotool key ctrl+a
  type_text "$base_url"
  click_on '.settings-actions button' '保存设置'
  wait_page "find('[data-testid=masked-key]', 'sk-…4b60')" "kept the key typed before \"保存设置\""
  for _ in $(seq 100); do grep -q "\"baseUrl\": *\"$base_url\"" "$config/settings.json" && break; sleep 0.1; done
  grep -q "\"baseUrl\": *\"$base_url\"" "$config/settings.json" || fail "base URL not saved: $(cat "$config/settings.json")"
  grep -q "$history" "$config/settings.json" || fail "history folder lost by saving: $(cat "$config/settings.json")"
}

# generated <history folder>: how many images the generation feature has saved
generated() {
  local index=$1/generate/history.json
  [ -s "$index" ] || { echo 0; return; }
  python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$index" 2>/dev/null || echo 0
}
