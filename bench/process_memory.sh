# Memory of a program with every process it started (sourced by the benchmark scripts,
# beside tests/e2e/window_lib.sh, whose descendants lists those processes).

pss_kb() {  # pss_kb <pid>: the PSS of the process and its descendants (web processes included), kB
  local total=0
  for p in $(descendants "$1"); do
    local kb
    kb=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

paints_on_cpu() {  # paints_on_cpu <pid>: 1 when a process of the program paints its web content on the CPU
  for p in $(descendants "$1"); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'; then
      echo 1
      return
    fi
  done
  echo 0
}

pss_by_process() {  # pss_by_process <pid>: "name:kB" for the process and each descendant
  local out=()
  for p in $(descendants "$1"); do
    local kb name
    kb=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    name=$(cat "/proc/$p/comm" 2>/dev/null || echo "?")
    out+=("${name// /_}:${kb:-0}")
  done
  echo "${out[*]}"
}
