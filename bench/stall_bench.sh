#!/usr/bin/env bash
# The longest stall of the window's main loop (the gap between turns of a 1 ms GLib
# timer) while each of these runs through the real IPC path of the shell:
#   history_save into 5,000 entries with 8 KiB thumbnails (and a 1024 x 1024 image),
#   batch_materialize of 5,000 groups, list_image_files of 100,000 files,
#   image_file_meta of a 10 GB sparse file.
# Goal: 16 ms (one frame) at most for each. Given a second build folder (for example
# one built from main's code with this benchmark's program added), both run side by
# side, alternating launches, from the same fixtures; the baseline's page sends every
# body whole, as the page did before long bodies travelled in parts.
#   bench/stall_bench.sh [build folder, default build/bench] [baseline build folder]
# RUNS: launches of each program (default 5), each running every command once.
# Needs DISPLAY.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
baseline=${2:-}
runs=${RUNS:-5}

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "fixtures in $work ..."
convert -size 1024x1024 plasma:fractal -seed 7 "$work/image.png"
python3 - "$work" <<'PY'
import base64, json, os, random, sys

work = sys.argv[1]
rnd = random.Random(7)
def b64(n): return base64.b64encode(rnd.randbytes(n)).decode()

fixture = os.path.join(work, "fixture")
# The history: 5,000 entries with 8 KiB thumbnails in the generation feature.
feature = os.path.join(fixture, "history", "generate")
os.makedirs(os.path.join(feature, "images"))
entries = [{"id": f"e{i}", "tsMs": 1_700_000_000_000 + i, "prompt": "a portrait in soft light",
            "model": "gemini-3.1-flash-image-preview", "aspectRatio": "1:1", "imageSize": "2K", "seed": None,
            "mimeType": "image/png", "fileName": f"e{i}.png", "refCount": 0, "feature": "generate",
            "sessionId": None, "jobLabel": None, "usage": None, "thumbBase64": b64(6 * 1024),
            "elapsedMs": 12000, "inputThumbs": None} for i in range(5000)]
json.dump(entries, open(os.path.join(feature, "history.json"), "w"), indent=2)

# 100,000 image files in one folder.
listing = os.path.join(work, "listing")
os.makedirs(listing)
for i in range(100_000):
    os.close(os.open(os.path.join(listing, f"photo-{i:06}.png"), os.O_CREAT | os.O_WRONLY, 0o644))

# A 10 GB sparse file that opens like a JPEG.
big = os.path.join(work, "huge.jpg")
with open(big, "wb") as f:
    f.write(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    f.truncate(10 * 1000**3)

image = base64.b64encode(open(os.path.join(work, "image.png"), "rb").read()).decode()
small = base64.b64encode(open(os.path.join(work, "image.png"), "rb").read()[:2048]).decode()
run = os.path.join(work, "run")
plan = {"runs": 1, "partBytes": 4 * 1024 * 1024, "items": [
    {"label": "history_save into 5,000 entries", "name": "history_save", "vary": ["request.id"],
     "args": {"request": {"id": "new", "prompt": "a portrait in soft light", "model": "gemini-3.1-flash-image-preview",
                          "aspectRatio": "1:1", "imageSize": "2K", "seed": None, "mimeType": "image/png",
                          "imageBase64": image, "refCount": 0, "feature": "generate", "sessionId": None,
                          "jobLabel": None, "usage": None, "thumbBase64": b64(6 * 1024), "elapsedMs": 12000,
                          "inputThumbs": None}}},
    {"label": "batch_materialize of 5,000 groups", "name": "batch_materialize", "vary": ["folder"],
     "args": {"root": os.path.join(run, "batch"), "folder": "batch", "groups": [
         {"name": f"item-{i}", "product": [{"fileName": "front.png", "mimeType": "image/png", "imageBase64": small}],
          "second": [{"fileName": "model.png", "mimeType": "image/png", "imageBase64": small}]}
         for i in range(5000)], "shared": []}},
    {"label": "list_image_files of 100,000 files", "name": "list_image_files", "args": {"dir": listing}},
    {"label": "image_file_meta of a 10 GB sparse file", "name": "image_file_meta", "args": {"path": big}},
]}
json.dump(plan, open(os.path.join(work, "plan.json"), "w"))
# The baseline's page sends every body whole.
json.dump(dict(plan, partBytes=0), open(os.path.join(work, "plan-baseline.json"), "w"))
PY

# launch <build folder> <plan> <report>: one launch running every command once, on a
# fresh copy of the history and fresh per-user folders.
launch() {
  local program=$1/bench/stall/bench-studio-stall plan=$2 report=$3
  rm -rf "$work/run" "$work/home"
  cp -a "$work/fixture" "$work/run"
  mkdir -p -m 700 "$work/home/run" "$work/home/config/com.kestrav.studio"
  printf '{"historyDir": "%s"}\n' "$work/run/history" >"$work/home/config/com.kestrav.studio/settings.json"
  XDG_RUNTIME_DIR=$work/home/run XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
    XDG_CACHE_HOME=$work/home/cache QUILLARO_BENCH_PLAN=$plan QUILLARO_E2E_REPORT=$report \
    "$program" >"$report.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 36000); do [ -s "$report" ] && break; sleep 0.1; done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -s "$report" ] || { echo "no report from $program: $(tail -5 "$report.log")" >&2; exit 1; }
}

builds=("$build")
[ -n "$baseline" ] && builds+=("$baseline")
for r in $(seq "$runs"); do
  for b in "${!builds[@]}"; do
    echo "launch $r of $runs: ${builds[$b]}"
    plan=$work/plan.json
    [ "$b" = 1 ] && plan=$work/plan-baseline.json
    launch "${builds[$b]}" "$plan" "$work/report-$b-$r.json"
  done
done

python3 - "$work" "$runs" "${builds[@]}" <<'PY'
import json, statistics, sys
work, runs, builds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
table = {}
for b in range(len(builds)):
    for r in range(1, runs + 1):
        found = json.load(open(f"{work}/report-{b}-{r}.json"))
        if "error" in found:
            sys.exit(f"{builds[b]}: the page failed: {found['error']}")
        for row in found["results"]:
            table.setdefault(row["label"], [[] for _ in builds])[b].append(row)
def spread(rows, key):
    values = sorted(row[key] for row in rows)
    return f"{statistics.median(values):8.1f} ({values[0]:.1f}-{values[-1]:.1f})"
names = ["this tree"] + (["baseline"] if len(builds) > 1 else [])
print(f"longest main-loop gap in ms, median (min-max) of {runs} launches; goal <= 16 ms")
print(f"{'':42}" + "".join(f"{n:>28}" for n in names) + "   ratio")
for label, per_build in table.items():
    cells = [spread(rows, "gapMs") for rows in per_build]
    ratio = ""
    if len(per_build) > 1:
        ratio = f"   {statistics.median(r['gapMs'] for r in per_build[0]) / statistics.median(r['gapMs'] for r in per_build[1]):.3f}"
    print(f"{label:42}" + "".join(f"{c:>28}" for c in cells) + ratio)
print()
print("command time in ms (call to answer), median (min-max)")
for label, per_build in table.items():
    print(f"{label:42}" + "".join(f"{spread(rows, 'commandMs'):>28}" for rows in per_build))
for label, per_build in table.items():
    for b, rows in enumerate(per_build):
        failed = {str(row["failed"]) for row in rows if row["failed"]}
        if failed:
            print(f"note: {label} answered with an error in {names[b]}: {', '.join(sorted(failed))}")
PY
