#!/usr/bin/env bash
# Real-window scenarios under X: window_test.sh <scenario> <program folder> <build folder>
# Each scenario runs the programs with folders of its own and reads the window
# back with xdotool / xwininfo / xprop.
set -euo pipefail
. "$(dirname "$0")/window_lib.sh"
own_session "$@"
scenario=$1
bin=$2
build=$3
studio=$build/src/studio/quillaro-studio
# The stand-in page calls show_main_window as soon as its script runs.
standin=$bin/e2e-studio-standin
begin_scratch
state_file=$XDG_CONFIG_HOME/com.kestrav.studio/.window-state.json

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
  second_instance | second_instance_long_runtime)
    if [ "$scenario" = second_instance_long_runtime ]; then
      # A runtime folder too long for a socket address: the guard works in the fallback.
      long="$work/$(printf 'r%.0s' $(seq 120))"
      mkdir -p -m 700 "$long" "$work/tmp"
      chmod 700 "$work/tmp"
      export XDG_RUNTIME_DIR=$long TMPDIR=$work/tmp
    fi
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
  offscreen_position)
    # A position kept from a screen that is gone (5000,3000 on this 1920 x 1080 one):
    # the window comes up centred, shown by the page and shown by the watchdog alike.
    mkdir -p "$(dirname "$state_file")"
    for program in "$standin" "$bin/e2e-studio-silent"; do
      echo '{"main":{"width":1200,"height":780,"x":5000,"y":3000,"maximized":false,"decorated":false,"fullscreen":false}}' >"$state_file"
      start "$program"
      id=$(window_id)
      wait_viewable "$id" 8 >/dev/null
      read -r x y w h < <(geometry "$id")
      [ "$x $y $w $h" = "360 150 1200 780" ] || fail "$(basename "$program") shows the window at $x $y ($w x $h)"
      stop "$pid"
    done
    ;;
  ipc_bodies)
    export QUILLARO_E2E_REPORT=$work/report.json
    start "$bin/e2e-studio-ipc"
    for _ in $(seq 1200); do [ -s "$QUILLARO_E2E_REPORT" ] && break; sleep 0.1; done
    [ -s "$QUILLARO_E2E_REPORT" ] || fail "the page reported nothing"
    python3 - "$QUILLARO_E2E_REPORT" <<'PY' || fail "$(cat "$QUILLARO_E2E_REPORT")"
import json, sys
found = json.load(open(sys.argv[1]))
assert "error" not in found, found["error"]
assert found["parts"] == found["partsExpected"], f"a call in parts answered {found['parts']}"
assert found["order"] == list(range(25)), f"at-once calls ran in the order {found['order']}"
for size, kib in found["memory"].items():
    ratio = kib["after500"] / kib["after50"]
    print(f"{int(size):,} byte bodies: {kib['after50']} KiB after 50 calls, {kib['after500']} KiB after 500 ({ratio:.2f})")
    assert ratio <= 1.10, f"{size} byte bodies: memory grew {ratio:.2f} times from call 50 to call 500"
PY
    ;;
  page_probe)
    export QUILLARO_E2E_REPORT=$work/report.json
    start "$bin/e2e-studio-probe"
    for _ in $(seq 150); do [ -s "$QUILLARO_E2E_REPORT" ] && break; sleep 0.1; done
    [ -s "$QUILLARO_E2E_REPORT" ] || fail "the probe page reported nothing"
    python3 "$(dirname "$0")/check_probe.py" "$QUILLARO_E2E_REPORT"
    # Ctrl with plus, minus, 0 or the wheel does not zoom the page.
    id=$(window_id)
    read -r x y w h < <(geometry "$id")
    rm "$QUILLARO_E2E_REPORT"
    xdotool windowfocus --sync "$id"
    xdotool mousemove --sync $((x + w / 2)) $((y + h / 2))
    xdotool key ctrl+plus ctrl+equal ctrl+KP_Add ctrl+minus ctrl+0
    xdotool keydown ctrl click 4 click 4 click 5 keyup ctrl
    xdotool key ctrl+plus ctrl+plus z
    for _ in $(seq 50); do [ -s "$QUILLARO_E2E_REPORT" ] && break; sleep 0.1; done
    [ -s "$QUILLARO_E2E_REPORT" ] || fail "the probe page saw no key"
    zoom=$(python3 -c 'import json, sys; z = json.load(open(sys.argv[1]))["zoom"]; print(z["width"], z["pixelRatio"])' \
           "$QUILLARO_E2E_REPORT")
    [ "$zoom" = "1200 1" ] || fail "the zoom keys zoomed the page: width and pixel ratio $zoom"
    ;;
  screenshot)
    # The program as built, with its page, which shows the window itself: well before
    # the watchdog would.
    start "$studio"
    id=$(window_id)
    wait_viewable "$id" 4 >/dev/null
    shot "$id" "$build/quillaro-window.png"
    ;;
  paints_on_cpu)
    # Where GL is a software rasterizer the layers are painted on the CPU: the compositor
    # compiles its GL programs, and none is one of Skia's (whose output is sk_FragColor).
    # On a machine with a GPU, Mesa is told to rasterize in software.
    if compgen -G '/dev/dri/renderD*' >/dev/null; then export LIBGL_ALWAYS_SOFTWARE=1; fi
    mkdir "$work/programs"
    export MESA_SHADER_DUMP_PATH=$work/programs
    start "$studio"
    id=$(window_id)
    wait_viewable "$id" 4 >/dev/null
    for _ in $(seq 50); do compgen -G "$work/programs/FS_*" >/dev/null && break; sleep 0.1; done
    compgen -G "$work/programs/FS_*" >/dev/null || fail "no GL program compiled: the page is not composited"
    sleep 2
    skia=$(grep -l sk_FragColor "$work/programs"/* || true)
    [ -z "$skia" ] || fail "the layers were painted by Skia on the emulated GPU: $(basename -a $skia | paste -sd' ')"
    ;;
  own_fonts)
    # The page's own texts are set in its embedded faces from the first frame: its web
    # process maps none of the system's Chinese fonts (a text set while its face loads
    # takes one, and the process keeps it mapped).
    start "$studio"
    id=$(window_id)
    wait_viewable "$id" 4 >/dev/null
    sleep 3
    web=""
    for p in $(descendants "$pid"); do [ "$(cat "/proc/$p/comm")" = WebKitWebProces ] && web=$p; done
    [ -n "$web" ] || fail "no web process"
    while read -r font; do
      [ -n "$font" ] || continue
      ! grep -qF "$font" "/proc/$web/maps" || fail "the web process maps the system font $font"
    done < <(fc-list :lang=zh file | sed 's/: *$//')
    ;;
  main_road)
    # A person's first run: key and gateway in the settings, a prompt, the image in the history.
    history=$work/history
    first_run_setup "$history"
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
