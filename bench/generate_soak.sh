#!/usr/bin/env bash
# Soak of the program as shipped: RUNS (default 3) runs of CYCLES (default 300)
# generate-and-save cycles against the gateway fixture answering with a 1024 x 1024
# PNG, clicked in the real window; per run the PSS of all the program's processes
# (web processes included) after the first 10 cycles and after the last, and their
# ratio; then the median, min and max of the runs' ratios. Every run starts afresh in
# a scratch folder of its own; nothing is written into the build folder (screenshots
# go to OUT, by default a folder in the temporary folder that is kept and named).
# Not in CI. Usage: bench/generate_soak.sh [build folder, default build/release]   (needs DISPLAY)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi
build=${1:-build/release}
cycles=${CYCLES:-300}
runs=${RUNS:-3}
scenario=soak
studio=$build/src/studio/quillaro-studio
[ -n "${DISPLAY:-}" ] || { echo "generate_soak: no DISPLAY"; exit 1; }
[ "$cycles" -gt 10 ] || { echo "generate_soak: CYCLES must be above 10"; exit 1; }
shots=${OUT:-$(mktemp -d "${TMPDIR:-/tmp}/soak-XXXXXX")}
mkdir -p "$shots"

. bench/process_memory.sh
. tests/e2e/window_lib.sh

# One run: writes "<PSS after 10 kB> <PSS after all kB> <processes> <ms per cycle>" to $shots/figures-<n>.
soak_run() {
  local n=$1
  begin_scratch
  # A real-sized image: 1024 x 1024 with detail everywhere (about 1.6 MiB as PNG).
  convert -seed "$n" -size 1024x1024 plasma:fractal -depth 8 "$work/image.png"
  export GATEWAY_IMAGE=$work/image.png
  # Key and gateway typed into the settings; where the controls are, from the page.
  local history=$work/history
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
  # The shipped program has no page driver: time for the workspace to show before typing.
  sleep 2
  click_at "$rail_x" "$rail_y"
  sleep 2
  click_at "$prompt_x" "$prompt_y"
  type_text "a lighthouse at dusk, soak run"

  local began after_10="" after_all processes took
  began=$(date +%s%N)
  for i in $(seq "$cycles"); do
    click_at "$go_x" "$go_y"
    for _ in $(seq 400); do [ "$(generated "$history")" -ge "$i" ] && break; sleep 0.05; done
    [ "$(generated "$history")" -ge "$i" ] || fail "run $n, cycle $i: no image saved"
    if [ $((i % 50)) = 0 ]; then echo "run $n: cycle $i" >&2; fi
    if [ "$i" = 10 ]; then
      sleep "${SETTLE:-5}"
      after_10=$(pss_kb "$pid")
      echo "run $n after 10: $(pss_by_process "$pid")" >&2
      processes=$(descendants "$pid" | wc -l)
    fi
  done
  took=$(( ($(date +%s%N) - began) / 1000000 ))
  sleep "${SETTLE:-5}"
  after_all=$(pss_kb "$pid")
  echo "run $n after $cycles: $(pss_by_process "$pid")" >&2
  kill -0 "$pid" || fail "run $n: the program ended during the run"
  shot "$window" "$shots/soak-end-$n.png" >/dev/null
  stop "$pid"
  end_scratch
  trap - EXIT
  echo "$after_10 $after_all $processes $(( took / cycles ))" >"$shots/figures-$n"
}

: >"$shots/runs"
for n in $(seq "$runs"); do
  soak_run "$n"
  read -r a10 aall procs per_cycle <"$shots/figures-$n"
  ratio=$(python3 -c "print(f'{$aall/$a10:.2f}')")
  echo "run $n: $cycles cycles, $per_cycle ms each (settle pauses included); PSS of all $procs processes:" \
    "after 10 ${a10} kB, after $cycles ${aall} kB, ratio $ratio"
  echo "$ratio" >>"$shots/runs"
done
python3 - "$shots/runs" <<'EOF'
import statistics, sys
r = [float(x) for x in open(sys.argv[1])]
m = statistics.median(r)
print(f"soak, {len(r)} runs: PSS after the last cycle / after 10, median {m:.2f} (min {min(r):.2f}, max {max(r):.2f})"
      f" (target <= 1.50){'' if m <= 1.5 else '  MISSED'}")
EOF
echo "last windows: $shots/soak-end-*.png"
