#!/usr/bin/env bash
# The page's file flows in a real window: flows_test.sh <scenario> <build folder>
#   image_files   a generated image saved, exported and dragged onto another program's window
#   batch_run     a try-on batch over a folder tree, run against the gateway fixture
#   settings_key  the key kept by the one save, by Enter, and over a restart; a theme applied at once
#   save_names    the names the save dialogs propose; a download into a folder typed in the dialog
#   batch_random  a batch folder prepared from images with random combinations, scanned and
#                 run to the end, in both modes
#   history_views the size a gpt-image-1 image records, a recent work opening its entry, the
#                 arrows and Esc in the large image and the detail panel, a deletion that keeps
#                 the rest of the selection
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

# answer_dialog <path>: waits for the program's file dialog, types the path into its
# location field and accepts; waits until the dialog is gone.
file_dialog() {  # the id of the program's open file dialog, once it is shown
  local dialog=""
  for _ in $(seq 100); do
    for candidate in $(xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null || true); do
      [ "$candidate" = "$window" ] && continue
      # The dialog is transient for the main window; GTK's other windows are not.
      xprop -id "$candidate" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id' || continue
      [ "$(xwininfo -id "$candidate" | awk '/Width:/{print $2}')" -gt 200 ] && dialog=$candidate
    done
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no file dialog opened"
  sleep 0.5
  echo "$dialog"
}
answer_dialog() {
  local dialog
  dialog=$(file_dialog)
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

# accept_dialog: waits for the program's file dialog and accepts it as proposed.
accept_dialog() {
  local dialog
  dialog=$(file_dialog)
  xdotool windowfocus --sync "$dialog"
  # A key pressed while a loaded machine still builds the dialog can be lost: press again.
  for _ in 1 2 3; do
    xdotool key --window "$dialog" Return
    for _ in $(seq 20); do
      [ "$(map_state "$dialog" 2>/dev/null)" = IsViewable ] || return 0
      sleep 0.1
    done
  done
  shot "$dialog" "$build/e2e-$scenario-dialog.png" >/dev/null || true
  fail "the dialog stayed open (see $build/e2e-$scenario-dialog.png)"
}

wait_file() {  # wait_file <path> <what>: up to 10 s
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "$2: no file $1"
}

# run_batch <button selector> <text> <states>: clicks, then waits until the run ends in
# these states; sets $progress and $states as the page shows them.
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

# generate_one <prompt>: from any screen, one image generated and kept in the history.
generate_one() {
  local before
  before=$(generated "$work/history")
  click_on '.rail [data-route=generate]'
  wait_page "find('textarea.prompt-input')" "showed the generation workspace"
  click_on 'textarea.prompt-input'
  xdotool key ctrl+a
  type_text "$1"
  click_on '.composer-actions button.primary'
  for _ in $(seq 100); do [ "$(generated "$work/history")" -gt "$before" ] && return 0; sleep 0.1; done
  fail "no image generated for $1: $(tail -5 "$work/program.log")"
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
  settings_key)
    # The key and the address typed, then only "保存设置": both kept (first_run_setup checks).
    first_run_setup "$work/history"
    ! grep -rqF "$key" "$XDG_CONFIG_HOME" || fail "the API key is stored in the clear"
    # Enter in the key field keeps a new key.
    key=sk-enter-51e2d84b9876
    click_on 'input[aria-label="API Key"]'
    type_text "$key"
    xdotool key Return
    wait_page "find('[data-testid=masked-key]', 'sk-…9876') && !find('input[aria-label=\"API Key\"]').value" "kept the key on Enter"
    # A theme applies as soon as it is chosen, and is kept without a save.
    click_on '.segmented[aria-label=主题] [role=radio]' '深色'
    wait_page "document.documentElement.dataset.theme === 'dark'" "applied the dark theme"
    for _ in $(seq 50); do grep -q '"theme": *"dark"' "$config/settings.json" && break; sleep 0.1; done
    grep -q '"theme": *"dark"' "$config/settings.json" || fail "the theme was not kept: $(cat "$config/settings.json")"
    # What the window shows follows within the page's transitions.
    for _ in $(seq 25); do
      shot "$window" "$work/dark.png" >/dev/null
      read -r r g b <<<"$(pixel "$work/dark.png" 600 700)"
      [ $((r + g + b)) -lt 200 ] && break
      sleep 0.2
    done
    [ $((r + g + b)) -lt 200 ] || fail "the window is not dark after choosing 深色: $r $g $b"

    # After a restart the key is there and a generation runs with it.
    stop "$pid"
    lines=$(wc -l <"$work/answers")
    start "$build/tests/e2e/e2e-studio-page"
    window=$(window_id)
    wait_viewable "$window" 10 >/dev/null
    for _ in $(seq 100); do [ "$(wc -l <"$work/answers")" -gt "$lines" ] && break; sleep 0.1; done
    wait_page "document.documentElement.dataset.theme === 'dark' && find('.rail [data-route=settings]')" "came back dark"
    generate_one 'a key kept over a restart'
    click_on '.rail [data-route=settings]'
    wait_page "find('[data-testid=masked-key]', 'sk-…9876')" "showed the kept key after the restart"
    ;;
  save_names)
    # The save dialog opens on the working folder: accepting what it proposes saves there.
    mkdir -p "$work/saved"
    cd "$work/saved"
    first_run_setup "$work/history"
    generate_one 'a name to save under'
    wait_page "find('.job-card .save-state.saved')" "kept the image in the history"
    click_on '.job-card .result-image'
    wait_page "find('.lightbox img') && find('.lightbox img').complete" "showed the large image"
    click_on '.lightbox button' '另存为…'
    accept_dialog
    wait_file "$work/saved/任务 1-1.png" "saving the large image under its shown name"
    xdotool key Escape
    wait_page "!find('.lightbox')" "closed the large image"

    click_on '.rail [data-route=history]'
    wait_page "find('.history-cell img') && find('.history-cell img').complete" "showed the image in the history"
    name=$(ask "return document.querySelector('.history-cell img').dataset.dragOut;")
    name=${name//\"/}
    read -r x y < <(where '.history-cell img')
    read -r wx wy _ _ < <(geometry "$window")
    xdotool mousemove --sync $((wx + x)) $((wy + y)) click 3
    sleep 0.2
    click_on '.context-menu button' '另存为…'
    accept_dialog
    wait_file "$work/saved/$name" "saving a history image under its own name"
    saved=$(cd "$work/saved" && ls | sort | tr '\n' ' ')
    [ "$saved" = "$name 任务 1-1.png " ] || fail "saved as: $saved"
    cmp "$work/history/generate/images/$name" "$work/saved/$name" || fail "the saved copy differs"

    # A download into a folder typed in the dialog that does not exist yet. (Typed paths
    # stay ASCII: xdotool drops characters it has to map to a spare key.)
    xdotool mousemove --sync $((wx + x)) $((wy + y)) click 3
    sleep 0.2
    click_on '.context-menu button' '下载到文件夹…'
    answer_dialog "$work/downloads"
    wait_file "$work/downloads/$name" "the download into a new folder"
    wait_page "find('.toast', '已下载到 $work/downloads（1 张）')" "said where it downloaded"
    ;;
  batch_random)
    # Typed paths and names stay ASCII (see save_names); the folders made are the program's.
    materials=$work/materials
    mkdir -p "$materials"
    convert -size 40x30 xc:navy "$materials/coat.png"
    convert -size 30x40 xc:tan "$materials/scene1.png"
    convert -size 30x40 xc:olive "$materials/scene2.png"
    first_run_setup "$work/history"
    the_png
    click_on '.rail [data-route=batch]'
    wait_page "find('.batch button', '选择文件夹')" "showed the batch screen"
    for mode in tryon design4view; do
      if [ "$mode" = design4view ]; then
        click_on '.batch [role=radio]' '视角仿绘'
        product=主图 second=参考视角
      else
        product=物品照片 second=模特照片
      fi
      click_on '.batch button' '用素材准备文件夹…'
      click_on '[data-testid=materials] button' '添加物品'
      answer_dialog "$materials/coat.png"
      wait_page "find('.material-group img')" "showed the item's photo"
      for scene in scene1 scene2; do
        click_on '[data-testid=materials] button' '添加图片'
        answer_dialog "$materials/$scene.png"
      done
      wait_page "document.querySelectorAll('.scene-thumb').length === 2" "showed both scenes"
      click_on 'input[aria-label="随机组合"]'
      click_on 'input[aria-label="批次文件夹名"]'
      xdotool key ctrl+a
      type_text "materials-$mode"
      click_on '[data-testid=materials] button' '选择位置并生成文件夹'
      # An empty folder of its own: the dialog would choose a folder selected in its list.
      mkdir -p "$work/batches-$mode"
      answer_dialog "$work/batches-$mode/"
      folder=$work/batches-$mode/materials-$mode
      wait_page "find('[data-testid=batch-root]', '$folder') && document.querySelectorAll('tr[data-item]').length === 1" "scanned the prepared folder"
      [ -s "$folder/coat/$product/coat.png" ] || fail "$mode: the item's photo is not in $product: $(cd "$folder" && find . -type f)"
      [ "$(find "$folder/coat/$second" -type f | wc -l)" = 1 ] || fail "$mode: no random $second: $(cd "$folder" && find . -type f)"
      rows=$(ask "return [...document.querySelectorAll('tr[data-item]')].map((r) => [...r.cells].map((c) => c.textContent).join(' '));")
      [ "$rows" = '["coat 1 1 1"]' ] || fail "$mode: the scan shows $rows"
      notes=$(ask "return document.querySelector('.batch-notes')?.textContent ?? '';")
      [ "$notes" = '""' ] || fail "$mode: the scan says $notes"
      # The prompt section opens across its card.
      click_on '.batch-options > summary'
      wide=$(ask "const f = document.querySelector('textarea[aria-label=\"批量提示词\"]').getBoundingClientRect().width; const c = document.querySelector('.batch-run').getBoundingClientRect().width; return f > 0.8 * c;")
      [ "$wide" = true ] || fail "$mode: the prompt section is a narrow column"
      click_on '.batch-options > summary'

      run_batch '[data-testid=batch-toggle]' '开始批量' 'done'
      [ "$states" = '["done 1 / 1"]' ] || fail "$mode: $states, $progress"
      outputs=("$folder-出图"/批次-*/coat/coat-1.png)
      [ "${#outputs[@]}" = 1 ] && [ -s "${outputs[0]}" ] || fail "$mode: outputs ${outputs[*]}"
      cmp "$work/fixture.png" "${outputs[0]}" || fail "$mode: the output is not the gateway's image"
    done
    shot "$window" "$build/quillaro-batch-random.png"
    ;;
  history_views)
    first_run_setup "$work/history"
    generate_one 'first of three'
    generate_one 'second of three'
    click_on 'input[list=model-list]'
    xdotool key ctrl+a
    type_text 'gpt-image-1'
    generate_one 'third, square'
    recorded=$(python3 -c 'import json,sys; print(" ".join(e["model"] + "=" + e["imageSize"] for e in json.load(open(sys.argv[1]))))' "$work/history/generate/history.json")
    [ "$recorded" = 'gpt-image-1=1024x1024 gemini-3.1-flash-image-preview=2K gemini-3.1-flash-image-preview=2K' ] || fail "recorded sizes: $recorded"

    # A recent work on the home screen opens that entry.
    click_on '.rail [data-route=home]'
    wait_page "document.querySelectorAll('.recent-strip .thumb').length === 3" "showed the recent works"
    click_on '.recent-strip .thumb[title="second of three"]'
    wait_page "find('.history-detail .detail-prompt', 'second of three')" "opened the recent work in the history"

    # The large image steps through the history with the arrow keys; Esc closes it, then the panel.
    click_on '.history-detail .detail-preview'
    wait_page "find('.lightbox .lightbox-name')" "showed the large image"
    names=()
    for k in Right Right Left; do
      xdotool key "$k"
      sleep 0.3
      names+=("$(ask "return document.querySelector('.lightbox').dataset.index;")")
    done
    [ "${names[*]}" = '"2" "0" "2"' ] || fail "the arrows went to ${names[*]}"
    xdotool key Escape
    wait_page "!find('.lightbox') && find('.history-detail')" "closed only the large image"
    xdotool key Escape
    wait_page "!find('.history-detail')" "closed the detail panel"

    # Two chosen, a third deleted: the two stay chosen.
    ids=$(ask "return [...document.querySelectorAll('.history-cell')].map((c) => c.dataset.entry);")
    read -r first second third < <(python3 -c 'import json,sys; print(*json.loads(sys.argv[1]))' "$ids")
    click_on ".history-cell[data-entry=\"$first\"] .cell-check"
    click_on ".history-cell[data-entry=\"$second\"] .cell-check"
    read -r x y < <(where ".history-cell[data-entry=\"$third\"] img")
    read -r wx wy _ _ < <(geometry "$window")
    xdotool mousemove --sync $((wx + x)) $((wy + y)) click 3
    sleep 0.2
    click_on '.context-menu button' '删除'
    click_on '.modal-actions button' '删除'
    wait_page "document.querySelectorAll('.history-cell').length === 2" "deleted the third"
    wait_page "find('.toolbar-hint', '已选 2 张')" "kept the other two chosen"
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "ok: $scenario"
