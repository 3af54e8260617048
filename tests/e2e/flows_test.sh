#!/usr/bin/env bash
# The page's file flows in a real window: flows_test.sh <scenario> <build folder>
#   image_files  a generated image saved, exported and dragged onto another program's window
#   batch_run    a try-on batch over a folder tree, run against the gateway fixture
# The system's own file dialogs are answered from the keyboard: the path is typed
# into the location field, as a person would.
set -euo pipefail
. "$(dirname "$0")/window_lib.sh"
own_session "$@"
scenario=$1
build=$2
begin_scratch
# The file dialogs open on the working folder, not on the recent files, where a typed
# folder cannot be chosen; the setting lives in this run's own folders.
export GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
printf "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"

start() {  # start <program>; sets $pid
  "$@" >"$work/program.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}

# answer_dialog <path>: waits for the program's file dialog, types the path into its
# location field and accepts; waits until the dialog is gone.
answer_dialog() {
  local dialog=""
  for _ in $(seq 100); do
    for candidate in $(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null || true); do
      [ "$candidate" = "$window" ] && continue
      [ "$(xwininfo -id "$candidate" | awk '/Width:/{print $2}')" -gt 200 ] && dialog=$candidate
    done
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no file dialog opened"
  sleep 0.5
  xdotool windowfocus --sync "$dialog"
  xdotool key --window "$dialog" ctrl+l
  sleep 0.2
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
  sleep 0.3
  # A folder path ending in "/" is first opened in the dialog, then chosen by the next Return.
  for _ in 1 2 3; do
    xdotool key Return
    for _ in $(seq 10); do
      [ "$(map_state "$dialog" 2>/dev/null)" = IsViewable ] || return 0
      sleep 0.1
    done
  done
  shot "$dialog" "$build/e2e-$scenario-dialog.png" >/dev/null || true
  fail "the dialog stayed open after $1 (see $build/e2e-$scenario-dialog.png)"
}

wait_file() {  # wait_file <path> <what>: up to 10 s
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "$2: no file $1"
}

# the_png: the image every provider form of the gateway fixture answers with
the_png() { curl -sf "$base_url/files/demo.png" -o "$work/fixture.png" || fail "the fixture serves no image"; }

case $scenario in
  image_files)
    history=$work/history
    first_run_setup "$history"
    click_on '.rail [data-route=generate]'
    wait_page "find('textarea.prompt-input')" "showed the generation workspace"
    click_on 'textarea.prompt-input'
    type_text 'lighthouse at dusk'
    click_on '.composer-actions button.primary'
    wait_file "$history/generate/history.json" "generation"
    click_on '.rail [data-route=history]'
    wait_page "find('.history-cell img') && find('.history-cell img').complete && find('.history-cell img').naturalWidth > 0" "showed the image in the history"
    name=$(ask "return document.querySelector('.history-cell img').dataset.dragOut;")
    name=${name//\"/}
    original=$history/generate/images/$name
    [ -s "$original" ] || fail "the history image $original is missing"

    # Saved through the context menu's save dialog.
    mkdir -p "$work/saved"
    read -r x y < <(where '.history-cell img')
    read -r wx wy _ _ < <(geometry "$window")
    xdotool mousemove --sync $((wx + x)) $((wy + y)) click 3
    sleep 0.2
    click_on '.context-menu button' '另存为…'
    answer_dialog "$work/saved/copy.png"
    wait_file "$work/saved/copy.png" "save"
    cmp "$original" "$work/saved/copy.png" || fail "the saved file differs from the image"

    # A selection exported into a new folder of the chosen one.
    mkdir -p "$work/exports"
    click_on '.history-cell .cell-check'
    click_on '.toolbar button' '导出所选'
    answer_dialog "$work/exports/"
    exported=$work/exports/历史导出-$(date -u +%F)/${name%.*}.png
    wait_file "$exported" "export"
    cmp "$original" "$exported" || fail "the exported file differs from the image"
    [ "$(find "$work/exports" -type f | wc -l)" = 1 ] || fail "export wrote $(find "$work/exports" -type f)"

    # Dragged out onto another program's window, which receives the cached file.
    "$build/tests/e2e/e2e-drop-target" 20 20 >"$work/drop.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q '^ready' "$work/drop.log" && break; sleep 0.1; done
    target=$(xdotool search --sync --onlyvisible --name '^drop target$' | head -1)
    read -r tx ty tw th < <(geometry "$target")
    read -r x y < <(where '.history-cell img')
    drag_to_target() {  # presses on the image, moves past the threshold and on over the target
      xdotool mousemove --sync $((wx + x)) $((wy + y)) mousedown 1
      for step in 3 6 9 12; do xdotool mousemove --sync $((wx + x + step)) $((wy + y)); sleep 0.05; done
      sleep 0.5
      for i in $(seq 1 10); do
        xdotool mousemove --sync $(( wx + x + (tx + tw / 2 - wx - x) * i / 10 )) $(( wy + y + (ty + th / 2 - wy - y) * i / 10 ))
        sleep 0.05
      done
      sleep 0.3
    }
    # Esc over the target cancels: nothing is dropped.
    drag_to_target
    xdotool key Escape
    sleep 0.3
    xdotool mouseup 1
    sleep 1
    grep -q '^over$' "$work/drop.log" || fail "the drag never reached the target: $(cat "$work/drop.log") / $(tail -5 "$work/program.log")"
    ! grep -q '^uri ' "$work/drop.log" || fail "a cancelled drag dropped $(cat "$work/drop.log")"
    drag_to_target
    xdotool mouseup 1
    for _ in $(seq 50); do grep -q '^uri ' "$work/drop.log" && break; sleep 0.1; done
    uri=$(sed -n 's/^uri //p' "$work/drop.log")
    [ -n "$uri" ] || fail "nothing was dropped: $(cat "$work/drop.log") / $(tail -5 "$work/program.log")"
    [ "$(echo "$uri" | wc -l)" = 1 ] || fail "several files dropped: $uri"
    dropped=$(python3 -c 'import sys, urllib.parse; u = urllib.parse.urlparse(sys.argv[1]); assert u.scheme == "file", u; print(urllib.parse.unquote(u.path))' "$uri") || fail "not a file URI: $uri"
    [[ $dropped =~ /drag-cache/[0-9a-f]{16}/${name}$ ]] || fail "dropped $dropped, not a drag-cache file named $name"
    cmp "$original" "$dropped" || fail "the dropped file differs from the image"
    ;;
  batch_run)
    # A coat with two model photos of its own; a hat and a scarf that use the shared one.
    # The scarf's photo is broken at first, so that item fails and is retried once mended.
    root=$work/clothes
    mkdir -p "$root/外套/物品照片" "$root/外套/模特照片" "$root/帽子/物品照片" "$root/围巾" "$root/_共用模特"
    convert -size 40x30 xc:navy "$root/外套/物品照片/正面.png"
    convert -size 30x40 xc:tan "$root/外套/模特照片/模特1.png"
    convert -size 30x40 xc:olive "$root/外套/模特照片/模特2.jpg"
    convert -size 24x24 xc:maroon "$root/帽子/物品照片/帽子.png"
    printf 'not an image' >"$root/围巾/围巾.png"
    convert -size 30x40 xc:teal "$root/_共用模特/共用.png"
    first_run_setup "$work/history"
    the_png

    click_on '.rail [data-route=batch]'
    wait_page "find('.batch button', '选择文件夹')" "showed the batch screen"
    click_on '.batch button' '选择文件夹'
    answer_dialog "$root/"
    wait_page "document.querySelectorAll('tr[data-item]').length === 3" "listed the three items"
    rows=$(ask "return [...document.querySelectorAll('tr[data-item]')].map((r) => [...r.cells].map((c) => c.textContent).join(' '));")
    [ "$rows" = '["围巾 1 1（共用模特） 1","外套 1 2 2","帽子 1 1（共用模特） 1"]' ] || fail "scan shows $rows"

    # run_batch <button selector> <text> <states>: clicks, then waits until the run ends in these states.
    run_batch() {
      click_on "$1" "$2"
      wait_page "find('[data-testid=batch-progress]')" "started the batch"
      for _ in $(seq 150); do
        [ "$(ask "$js_find return !find('[data-testid=batch-toggle] .spinner') && [...document.querySelectorAll('tr[data-result]')].map((r) => r.dataset.state).join() === '$3';")" = true ] && break
        sleep 0.2
      done
      progress=$(ask "return document.querySelector('[data-testid=batch-progress]').textContent;")
      states=$(ask "return [...document.querySelectorAll('tr[data-result]')].map((r) => r.dataset.state + ' ' + r.cells[2].textContent + (r.cells[3].textContent ? ' (' + r.cells[3].textContent + ')' : ''));")
    }
    run_batch '[data-testid=batch-toggle]' '开始批量' 'failed,done,done'
    [[ $states =~ ^\[\"failed\ 0\ /\ 1\ \(.+\)\",\"done\ 2\ /\ 2\",\"done\ 1\ /\ 1\"\]$ ]] || fail "first run: $states, $progress"
    [ "$progress" = '"已出 3 / 4 张 · 完成 2 件 · 失败 1 件"' ] || fail "first run's progress shows $progress"
    batches=("$root-出图"/批次-*)
    [ "${#batches[@]}" = 1 ] && [ -d "${batches[0]}" ] || fail "batch folders: ${batches[*]}"
    [ ! -e "${batches[0]}/围巾" ] || fail "a folder was made for the failed item"

    convert -size 20x10 xc:gray "$root/围巾/围巾.png"
    run_batch '.batch-run button' '重试失败的物品' 'done,done,done'
    [ "$states" = '["done 1 / 1","done 2 / 2","done 1 / 1"]' ] || fail "retry: $states, $progress"
    [ "$progress" = '"已出 4 / 4 张 · 完成 3 件 · 失败 0 件"' ] || fail "retry's progress shows $progress"

    # Every output in the one batch folder, the retried item's included.
    batches=("$root-出图"/批次-*)
    [ "${#batches[@]}" = 1 ] || fail "the retry made another batch folder: ${batches[*]}"
    written=$(cd "${batches[0]}" && find . -type f | sort | tr '\n' ' ')
    [ "$written" = './围巾/围巾-1.png ./外套/外套-1.png ./外套/外套-2.png ./帽子/帽子-1.png ' ] || fail "batch wrote $written"
    for f in 围巾/围巾-1.png 外套/外套-1.png 外套/外套-2.png 帽子/帽子-1.png; do
      cmp "$work/fixture.png" "${batches[0]}/$f" || fail "$f is not the gateway's image"
    done
    # The item folders themselves are left as they were.
    [ "$(find "$root" -type f | wc -l)" = 6 ] || fail "the batch wrote into the root: $(find "$root" -type f)"
    sleep 1
    shot "$window" "$build/quillaro-batch.png"
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "ok: $scenario"
