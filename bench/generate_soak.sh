#!/usr/bin/env bash
# Soak of the program as shipped: CYCLES (default 300) generate-and-save cycles against
# the gateway fixture, clicked in the real window, and the PSS of all the program's
# processes (web processes included) after the first 10 and after the last.
# Not in CI. Usage: bench/generate_soak.sh [build folder, default build/release]   (needs DISPLAY)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/process_memory.sh
. tests/e2e/window_lib.sh
own_session "$@"
build=${1:-build/release}
cycles=${CYCLES:-300}
scenario=soak
studio=$build/src/main/quillaro-studio
[ "$cycles" -gt 10 ] || { echo "generate_soak: CYCLES must be above 10"; exit 1; }

begin_scratch

start() {  # start <program>; sets $pid
  "$@" >"$work/out.$#.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}
stop() {
  kill -TERM "$1"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  fail "program $1 did not end"
}

# Key and gateway typed into the settings; where the controls are, from the page.
history=$work/history
first_run_setup "$history"
read -r rail_x rail_y < <(where '.rail [data-route=generate]')
click_at "$rail_x" "$rail_y"
wait_page "find('textarea.prompt-input')" "showed the generation workspace"
read -r prompt_x prompt_y < <(where 'textarea.prompt-input')
read -r go_x go_y < <(where '.composer-actions button.primary')
stop "$pid"

unset QUILLARO_E2E_DRIVE QUILLARO_E2E_ANSWER
start "$studio"
window=$(window_id)
wait_viewable "$window" 10 >/dev/null
shot "$window" "$work/start.png" >/dev/null
click_at "$rail_x" "$rail_y"
sleep 0.5
click_at "$prompt_x" "$prompt_y"
type_text "a lighthouse at dusk, soak run"

settle() { sleep "${SETTLE:-5}"; }
began=$(date +%s%N)
for i in $(seq "$cycles"); do
  click_at "$go_x" "$go_y"
  for _ in $(seq 400); do [ "$(generated "$history")" -ge "$i" ] && break; sleep 0.05; done
  [ "$(generated "$history")" -ge "$i" ] || fail "cycle $i: no image saved"
  if [ $((i % 50)) = 0 ]; then echo "cycle $i" >&2; fi
  if [ "$i" = 10 ]; then
    settle
    after_10=$(pss_kb "$pid")
    processes=$(descendants "$pid" | wc -l)
  fi
done
took=$(( ($(date +%s%N) - began) / 1000000 ))
settle
after_all=$(pss_kb "$pid")
kill -0 "$pid" || fail "the program ended during the run"
shot "$window" "$build/soak-end.png" >/dev/null

echo "generate-and-save cycles: $cycles in $took ms ($(( took / cycles )) ms each, settle pauses included)"
echo "PSS of all $processes processes: after 10 cycles ${after_10} kB, after $cycles ${after_all} kB," \
  "ratio $(python3 -c "print(f'{$after_all/$after_10:.2f}')") (target <= 1.50)"
echo "last window: $build/soak-end.png"
