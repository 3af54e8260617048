#!/usr/bin/env bash
# The page's layout in a real window: layout_test.sh <scenario> <build folder>
#   menus_dialogs  context menus open at the pointer and stay inside the window; a
#                  dialog covers the window and blocks it; both materials, both themes
#   nothing_hidden every action is in view and under the pointer at 1040 x 640 and
#                  1200 x 780, the history's detail panel open and a toast showing
#   cjk_mono       a Chinese file name in a monospaced element is drawn by the embedded
#                  Chinese font; the native dialogs have a system font for Chinese
#   scroll_look    while the history scrolls the panels drop their live blurs for a
#                  painted copy that looks the same, and take them back at rest
set -euo pipefail
here=$(dirname "$0")
. "$here/window_lib.sh"
own_session "$@"
scenario=$1
build=$2
begin_scratch

history=$work/history
# The newest entry's name is the Chinese one; the second's image is missing, so that
# showing it large fails with an error toast.
cjk_name='鳕鱼罐头.jpg'
python3 "$here/seed_history.py" "$history" 60 --cache "$build/e2e-thumbs" --names "$cjk_name" lost.jpg --missing lost.jpg

# open_page <material: glass|system> <theme: light|dark>: the program on the seeded
# history, showing the history screen; sets $window and $pid.
open_page() {
  mkdir -p "$XDG_CONFIG_HOME/com.kestrav.studio"
  printf '{"historyDir": "%s", "theme": "%s"}\n' "$history" "$2" >"$XDG_CONFIG_HOME/com.kestrav.studio/settings.json"
  if [ "$1" = system ]; then export QUILLARO_E2E_MATERIAL=system; else unset QUILLARO_E2E_MATERIAL; fi
  start_driven "$build/tests/e2e/e2e-studio-page"
  local class=fx-glass
  [ "$1" = system ] && class=fx-dwm
  wait_page "document.documentElement.classList.contains('$class') && document.documentElement.dataset.theme === '$2'" "took $class in the $2 theme"
  click_on '.rail [data-route=history]'
  wait_page "document.querySelectorAll('.history-cell img').length > 8 && [...document.querySelectorAll('.history-cell img')].every((i) => i.complete)" "showed the history"
}

right_click_at() {  # right_click_at <x> <y> in the window
  local wx wy _w _h
  read -r wx wy _w _h < <(geometry "$window")
  xdotool mousemove $((wx + $1)) $((wy + $2)) click 3
  sleep 0.3
}

# check_menu <x> <y> <what>: right-clicks there; the menu must touch the pointer and
# lie inside the window, and so must the "移动到" submenu beside it.
check_menu() {
  right_click_at "$1" "$2"
  wait_page "find('.context-menu')" "opened a menu for $3"
  local seen
  seen=$(ask "$js_rect const m = box(document.querySelector('.context-menu')); return [...m, ...view];")
  python3 - "$seen" "$1" "$2" "$3" <<'PY' || fail "menu for $3 at ($1, $2): $seen"
import json, sys
l, t, r, b, w, h = json.loads(sys.argv[1]); x, y = int(sys.argv[2]), int(sys.argv[3])
assert l <= x <= r and t <= y <= b, "the menu does not touch the pointer"
assert 0 <= l and r <= w and 0 <= t and b <= h, "the menu leaves the window"
PY
  local mx my wx wy _w _h
  read -r mx my < <(where '.context-menu button' '移动到')
  read -r wx wy _w _h < <(geometry "$window")
  xdotool mousemove $((wx + mx)) $((wy + my))
  wait_page "find('.context-submenu')" "opened the submenu for $3"
  seen=$(ask "$js_rect return [...box(document.querySelector('.context-submenu')), ...view];")
  python3 - "$seen" <<'PY' || fail "submenu for $3: $seen"
import json, sys
l, t, r, b, w, h = json.loads(sys.argv[1])
assert 0 <= l and r <= w and 0 <= t and b <= h, "the submenu leaves the window"
PY
  xdotool key Escape
  wait_page "!find('.context-menu')" "closed the menu with Esc"
}

# Every control of the page that a person can use: enabled, shown and not in the overlay layer.
js_controls="[...document.querySelectorAll('#root button:not(:disabled), #root input:not(:disabled), #root select:not(:disabled), #root textarea:not(:disabled), #root summary')].filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden' && !e.closest('.sr-only'))"

# error_toast: shows the history's error toast: saving a copy of the second entry,
# whose image is missing, fails
error_toast() {
  click_on '.rail [data-route=history]'
  wait_page "find('[data-testid=history-grid]')" "showed the history"
  ask "document.querySelector('[data-testid=history-grid]').scrollTop = 0; return true;" >/dev/null
  wait_page "find('.history-cell[data-entry=e00001] .thumb')" "showed the second entry"
  local x y
  read -r x y < <(where '.history-cell[data-entry=e00001] .thumb')
  right_click_at "$x" "$y"
  wait_page "find('.context-menu')" "opened the second entry's menu"
  click_on '.context-menu button' '另存为…'
  wait_page "find('.toast.error')" "showed the error toast"
}

case $scenario in
  menus_dialogs)
    for material in glass system; do
      for theme in light dark; do
        open_page "$material" "$theme"
        what="$material material, $theme theme"
        # The first cell, the last of the top row near its right edge, and the
        # bottom right cell near the window's bottom edge.
        cells=$(ask "$js_rect const cells = [...document.querySelectorAll('.history-cell')].map(box).filter((c) => c[3] <= view[1] + 140);
          const top = cells.filter((c) => c[1] === cells[0][1]);
          const last = cells.filter((c) => c[1] < view[1] - 20).at(-1);
          return [cells[0][0] + 40, cells[0][1] + 40, top.at(-1)[2] - 6, top.at(-1)[1] + 30, last[2] - 6, Math.min(last[3], view[1]) - 6];")
        read -r x1 y1 x2 y2 x3 y3 < <(echo "$cells" | tr -d '[]' | tr ',' ' ')
        check_menu "$x1" "$y1" "the first cell ($what)"
        check_menu "$x2" "$y2" "the rightmost column ($what)"
        check_menu "$x3" "$y3" "the bottom right cell ($what)"

        # The delete confirmation covers the whole window; a click on the side rail
        # under it reaches the dialog's backdrop (which cancels), not the rail.
        read -r hx hy < <(where '.rail [data-route=home]')
        right_click_at "$x1" "$y1"
        wait_page "find('.context-menu')" "opened a menu ($what)"
        click_on '.context-menu button' '删除'
        wait_page "find('[role=dialog]')" "asked to confirm the deletion ($what)"
        seen=$(ask "$js_rect const b = document.querySelector('.modal-backdrop'); return [...box(b), ...view, document.elementFromPoint($hx, $hy) === b];")
        python3 - "$seen" <<'PY' || fail "the dialog does not cover the window and the rail ($what): $seen"
import json, sys
l, t, r, b, w, h, rail_covered = json.loads(sys.argv[1])
assert [l, t, r, b] == [0, 0, w, h] and rail_covered
PY
        click_at "$hx" "$hy"
        wait_page "!find('[role=dialog]')" "closed the dialog on a click beside it ($what)"
        [ "$(ask "return document.querySelector('main').dataset.screen;")" = '"history"' ] || fail "the side rail took a click under the dialog ($what)"
        [ "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$history/generate/history.json")" = 20 ] || fail "an entry was deleted ($what)"
        stop "$pid"
      done
    done
    ;;
  nothing_hidden)
    open_page glass light
    for size in "1040 640" "1200 780"; do
      read -r w h <<<"$size"
      xdotool windowsize "$window" "$w" "$h"
      wait_page "innerWidth === $w && innerHeight === $h" "took the size $w x $h"
      click_on '.rail [data-route=history]'
      # One image chosen and shown in the detail panel, then two chosen.
      click_on '.history-cell[data-entry=e00002] .thumb'
      wait_page "find('.history-detail')" "opened the detail panel at $w x $h"
      click_on '.history-cell[data-entry=e00002] .cell-check'
      hit_test "[...document.querySelectorAll('.history-main .toolbar button, .history-main .toolbar input')]" "the toolbar at $w x $h, one chosen"
      click_on '.history-cell[data-entry=e00003] .cell-check'
      wait_page "find('.toolbar button', '取消选择')" "offered to clear the choice"
      hit_test "[...document.querySelectorAll('.history-main .toolbar button, .history-main .toolbar input')]" "the toolbar at $w x $h, two chosen"
      hit_test "$js_controls" "the history at $w x $h"
      click_on '.toolbar button' '取消选择'
      # Every screen's controls while a toast shows.
      for route in home generate history matting upscale photo canvas batch settings about; do
        error_toast
        click_on ".rail [data-route=$route]"
        wait_page "document.querySelector('main').dataset.screen === '$route' && !find('main .empty', '正在打开…')" "opened $route"
        sleep 0.3
        [ "$(ask "return Boolean(document.querySelector('.toast'));")" = true ] || fail "the toast was gone before $route was checked"
        hit_test "$js_controls" "$route at $w x $h with a toast"
      done
    done
    ;;
  cjk_mono)
    fc-list :lang=zh-cn family | grep -q . || fail "no system font has Chinese glyphs, the native dialogs would show boxes (scripts/install-deps)"
    open_page glass light
    # The subset of the embedded font that holds the name's characters is fetched only
    # when something draws them: nothing has yet.
    # Which of the name's characters the embedded font has drawn so far: those it has
    # not must be drawn once the name is shown, by a part of the font that nothing else
    # on the page needs (else the test would prove nothing).
    js_face="const name = '${cjk_name%.*}'; const faces = [...document.fonts].filter((f) => f.family.replaceAll('\"', '') === 'Noto Sans SC'); const covers = (f, ch) => { const c = ch.codePointAt(0); return f.unicodeRange.split(',').some((r) => { const [a, b] = r.trim().slice(2).split('-').map((n) => parseInt(n, 16)); return c >= a && c <= (b ?? a); }); }; const drawn = (ch) => faces.some((f) => f.status === 'loaded' && covers(f, ch));"
    [ "$(ask "$js_face window.__pending = [...name].filter((ch) => !drawn(ch)); return window.__pending.length > 0;")" = true ] || fail "the name's characters were all drawn before the test showed them"
    click_on '.history-cell[data-entry=e00000] .thumb'
    wait_page "find('.history-detail .mono', '$cjk_name')" "showed the file name in the detail panel"
    wait_page "document.fonts.status === 'loaded'" "loaded its fonts"
    shared=$(ask "$js_face const other = document.body.innerText.replace('$cjk_name', ''); return window.__pending.filter((ch) => faces.some((f) => covers(f, ch) && [...other].some((o) => covers(f, o))));")
    [ "$shared" = '[]' ] || fail "the test's name shares its font parts with other text on the page: $shared"
    [ "$(ask "$js_face return window.__pending.every(drawn);")" = true ] || fail "the file name is not drawn with the embedded Chinese font: $(ask "return getComputedStyle(document.querySelector('.history-detail .mono')).fontFamily;")"
    # And it is drawn: the element's pixels change when its text is taken away.
    read -r l t r b < <(ask "$js_rect const e = document.querySelector('.history-detail .mono'); e.scrollIntoView({ block: 'center' }); await new Promise((d) => requestAnimationFrame(() => requestAnimationFrame(d))); return box(e);" | tr -d '[]' | tr ',' ' ')
    shot "$window" "$work/with.png" >/dev/null
    ask "const e = document.querySelector('.history-detail .mono'); e.style.setProperty('color', 'transparent'); await new Promise((d) => requestAnimationFrame(() => requestAnimationFrame(d))); return true;" >/dev/null
    sleep 0.3
    shot "$window" "$work/without.png" >/dev/null
    crop=$((r - l))x$((b - t))+$l+$t
    convert "$work/with.png" -crop "$crop" "$work/with-name.png"
    convert "$work/without.png" -crop "$crop" "$work/without-name.png"
    drawn=$(compare -metric AE "$work/with-name.png" "$work/without-name.png" null: 2>&1 || true)
    [ "${drawn%% *}" -gt 40 ] || fail "the file name draws no glyphs ($drawn pixels differ)"
    ;;
  scroll_look)
    for theme in light dark; do
      open_page glass "$theme"
      # At rest the panels blur as the style sheet's contract says; while the wheel
      # turns they do not, and a moment after it stops they blur again.
      blur="return ['.titlebar', '.rail', '.main-area', '.history-panel'].map((s) => getComputedStyle(document.querySelector(s)).backdropFilter);"
      [ "$(ask "$blur")" = '["blur(24px) saturate(1.5)","blur(34px) saturate(1.5)","blur(12px) saturate(1.3)","blur(30px) saturate(1.5)"]' ] || fail "blurs at rest: $(ask "$blur")"
      read -r gx gy < <(where '[data-testid=history-grid]')
      read -r wx wy _ _ < <(geometry "$window")
      ask "window.__during = null; document.querySelector('[data-testid=history-grid]').addEventListener('scroll', () => { window.__during ??= getComputedStyle(document.querySelector('.main-area')).backdropFilter; }, { once: true }); return true;" >/dev/null
      xdotool mousemove $((wx + gx)) $((wy + gy)) click --repeat 4 --delay 40 5
      wait_page "window.__during !== null" "scrolled with the wheel"
      [ "$(ask "return window.__during;")" = '"none"' ] || fail "the main area kept its live blur while scrolling: $(ask "return window.__during;")"
      wait_page "!document.documentElement.classList.contains('scrolling') && getComputedStyle(document.querySelector('.main-area')).backdropFilter !== 'none'" "took the blur back at rest"
      # The two looks side by side: each panel's mean difference stays below 1.5 / 255.
      ask "document.querySelector('[data-testid=history-grid]').scrollTop = 0; await new Promise((d) => setTimeout(d, 400)); return true;" >/dev/null
      xdotool mousemove $((wx + 5)) $((wy + 300))
      sleep 0.5
      shot "$window" "$work/rest-$theme.png" >/dev/null
      ask "document.documentElement.classList.add('scrolling'); await new Promise((d) => requestAnimationFrame(() => requestAnimationFrame(d))); return true;" >/dev/null
      sleep 0.5
      shot "$window" "$work/scrolling-$theme.png" >/dev/null
      panels=$(ask "$js_rect return ['.titlebar', '.rail', '.history-panel', '.history-main'].map((s) => box(document.querySelector(s)));")
      python3 - "$panels" "$work" "$theme" <<'PY' || { cp "$work/rest-$theme.png" "$work/scrolling-$theme.png" "$build/"; fail "the scrolling look differs in the $theme theme (see $build/scrolling-$theme.png)"; }
import json, subprocess, sys
panels, work, theme = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3]
bad = []
for name, (l, t, r, b) in zip(["title bar", "rail", "history panel", "main area"], panels):
    crops = []
    for look in ("rest", "scrolling"):
        crops.append(f"{work}/{look}-{theme}-part.png")
        subprocess.run(["convert", f"{work}/{look}-{theme}.png", "-crop", f"{r - l}x{b - t}+{l}+{t}", crops[-1]], check=True)
    out = subprocess.run(["compare", "-metric", "MAE", *crops, "null:"], capture_output=True, text=True).stderr
    mae = float(out.split("(")[1].split(")")[0]) * 255
    print(f"{theme} {name}: mean difference {mae:.2f} / 255")
    if mae > 1.5:
        bad.append(name)
sys.exit(", ".join(bad) if bad else 0)
PY
      stop "$pid"
    done
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "ok: $scenario"
