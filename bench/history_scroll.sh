#!/usr/bin/env bash
# History scrolling in the real window: the intervals between the page's frames while
# a history of 3,000 entries (24 KiB thumbnails) is scrolled with the mouse wheel, on
# the page's own material (fx-glass), on the system material (fx-dwm), and, as the
# baseline, on fx-glass with every blur turned off. ROUNDS rounds (default 3), the
# three surfaces alternating in each; medians and 95th percentiles of all intervals.
# A second build folder (another version of the program, say) is measured in the same
# rounds, beside the first.
# Not in CI. Usage: bench/history_scroll.sh [build folder, default build/dev] [other build folder]
# (needs DISPLAY)
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/e2e/window_lib.sh
own_session "$@"
builds=("${1:-build/dev}")
[ -n "${2:-}" ] && builds+=("$2")
build=${builds[0]}
rounds=${ROUNDS:-3}
entries=${ENTRIES:-3000}
scenario=history-scroll
begin_scratch

history=$work/history
python3 tests/e2e/seed_history.py "$history" "$entries" --cache "${THUMB_CACHE:-$build/bench-thumbs}"
config=$XDG_CONFIG_HOME/com.kestrav.studio
mkdir -p "$config"
printf '{"historyDir": "%s"}\n' "$history" >"$config/settings.json"

# scroll_once <build folder> <surface>: prints the frame intervals (ms, one a line) of one wheel scroll
scroll_once() {
  local program=$1/tests/e2e/e2e-studio-page surface=$2
  if [ "$surface" = fx-dwm ]; then export QUILLARO_E2E_MATERIAL=system; else unset QUILLARO_E2E_MATERIAL; fi
  start_driven "$program"
  wait_page "document.documentElement.classList.contains('${surface/nob*/fx-glass}')" "took the $surface surface"
  if [ "$surface" = noblur ]; then
    ask "const s = new CSSStyleSheet(); s.replaceSync('.titlebar, .rail, .main-area, .history-panel { backdrop-filter: none !important; }'); document.adoptedStyleSheets = [...document.adoptedStyleSheets, s]; return true;" >/dev/null
  fi
  click_on '.rail [data-route=history]'
  for _ in $(seq 300); do
    [ "$(ask "return document.querySelectorAll('.history-cell img').length > 0 && [...document.querySelectorAll('.history-cell img')].every((i) => i.complete);")" = true ] && break
    sleep 0.2
  done
  local x y
  read -r x y < <(where '[data-testid=history-grid]')
  ask "const el = document.querySelector('[data-testid=history-grid]');
    const rec = { frames: [], first: null, last: null, done: false, top: el.scrollTop };
    window.__scroll = rec;
    el.addEventListener('scroll', () => { const t = performance.now(); rec.first ??= t; rec.last = t; }, { passive: true });
    const tick = (t) => { rec.frames.push(t); if (!rec.done) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    return true;" >/dev/null
  read -r wx wy _ _ < <(geometry "$window")
  xdotool mousemove $((wx + x)) $((wy + y))
  sleep 0.3
  xdotool click --repeat "${NOTCHES:-120}" --delay 25 5
  sleep 0.5
  ask "const rec = window.__scroll; rec.done = true;
    const el = document.querySelector('[data-testid=history-grid]');
    const f = rec.frames.filter((t) => t >= rec.first && t <= rec.last);
    return { scrolled: el.scrollTop - rec.top, intervals: f.slice(1).map((t, i) => +(t - f[i]).toFixed(2)) };" >"$work/result.json"
  stop "$pid"
  python3 - "$work/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
if r["scrolled"] < 2000 or len(r["intervals"]) < 10:
    sys.exit(f"the wheel scrolled {r['scrolled']} px in {len(r['intervals'])} frames")
print("\n".join(str(v) for v in r["intervals"]))
PY
}

surfaces=(fx-glass fx-dwm noblur)
runs=()
for b in "${!builds[@]}"; do for s in "${surfaces[@]}"; do runs+=("$b:$s"); done; done
for r in $(seq "$rounds"); do
  for run in "${runs[@]}"; do
    b=${run%%:*} s=${run#*:}
    scroll_once "${builds[$b]}" "$s" >"$work/$b-$s-$r.ms"
    echo "round $r ${builds[$b]} $s: $(wc -l <"$work/$b-$s-$r.ms") frames" >&2
  done
done

python3 - "$work" "$entries" "$rounds" "${builds[@]}" <<'PY'
import statistics, sys
work, entries, rounds, builds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
def stats(b, s):
    per_round = [[float(l) for l in open(f"{work}/{b}-{s}-{r}.ms") if l.strip()] for r in range(1, rounds + 1)]
    xs = sorted(x for r in per_round for x in r)
    medians = [statistics.median(r) for r in per_round]
    return statistics.median(xs), xs[int(0.95 * (len(xs) - 1))], len(xs), min(medians), max(medians)
base = stats(0, "noblur")[0]
width = max(len(b) for b in builds) + 2
print(f"history scroll with {entries:,} entries: frame intervals while the wheel scrolls, {rounds} rounds")
print(f"{'build':<{width}}{'surface':<30}{'median ms':>10}{'rounds min-max':>16}{'p95 ms':>9}{'frames':>8}{'median / baseline':>19}")
for b, folder in enumerate(builds):
    for s in ("fx-glass", "fx-dwm", "noblur"):
        m, p, n, lo, hi = stats(b, s)
        label = "fx-glass, no blur" + (" (baseline)" if b == 0 else "") if s == "noblur" else s
        print(f"{folder:<{width}}{label:<30}{m:>10.1f}{f'{lo:.1f}-{hi:.1f}':>16}{p:>9.1f}{n:>8}{m / base:>19.2f}")
PY
