#!/usr/bin/env bash
# The UI process's peak during a 100 MiB direct read in the real window: the test build
# e2e-studio-page (the real page and table; the script runs the call in the page, as the
# page's bridge makes it) reads from the delivery fixture with read_direct_result_bytes;
# before each read the UI process's peak is reset (clear_refs) and its resident size
# taken, after the answer has reached the page its peak (VmHWM) is read. The growth is
# given as a multiple of the image, over RUNS reads (default 3): median, min and max.
# The delivery route comes from the environment, so the build must be one with test
# routes (dev, asan). Usage: bench/delivery_window.sh [build folder, default build/dev]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
runs=${RUNS:-3}
scenario=delivery_window
image_bytes=104857600
. tests/e2e/window_lib.sh
own_session "$@"
begin_scratch
shots=$work  # a failure's screenshot stays out of the build folder

"$build/tests/fixtures/delivery/delivery-fixture" >"$work/delivery.env" 2>"$work/delivery.err" &
pids+=($!)
for _ in $(seq 100); do [ "$(wc -l <"$work/delivery.env" 2>/dev/null || echo 0)" -ge 2 ] && break; sleep 0.05; done
# shellcheck disable=SC1091
. "$work/delivery.env"

start_driven "$build/tests/e2e/e2e-studio-page"
wait_page "find('.rail [data-route=settings]')" "showed the side rail"

status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
read_js="const r = await fetch('ipc://localhost/read_direct_result_bytes', { method: 'POST', body: JSON.stringify({
  request: { transferId: '11111111-2222-4333-8444-55555555555' + n, requestId: '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d',
             url: 'https://delivery.quillaro.app/functions/v1/generate', token: 'size=$image_bytes', anonKey: 'anon',
             timeoutMs: 120000 },
  onProgress: '__CHANNEL__:9' }) });
  const bytes = await r.arrayBuffer(); return [r.status, bytes.byteLength];"
ask "const n = 0; $read_js" >/dev/null  # warm-up: the connection, the server's body
: >"$work/ratios"
for n in $(seq "$runs"); do
  echo 5 >"/proc/$pid/clear_refs"
  before=$(status_kb "$pid" VmRSS)
  answer=$(ask "const n = $n; $read_js")
  peak=$(status_kb "$pid" VmHWM)
  case $answer in "[200,"*) ;; *) fail "read $n answered $answer";; esac
  python3 -c "print(f'{($peak - $before) * 1024 / $image_bytes:.2f}')" >>"$work/ratios"
done
python3 - "$work/ratios" <<'EOF'
import statistics, sys
r = [float(x) for x in open(sys.argv[1])]
m = statistics.median(r)
print(f"UI process peak during a 100 MiB direct read in the real window, above its size before: {m:.2f} x the image"
      f" (min {min(r):.2f}, max {max(r):.2f}, {len(r)} reads) (target <= 1.30){'' if m <= 1.3 else '  MISSED'}")
EOF
