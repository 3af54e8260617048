#!/usr/bin/env bash
# The headless invoke tool answers with the command table's own texts.
set -u
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

# case name | expected exit code | expected output | invoke arguments...
check() {
  local name=$1 want_rc=$2 want=$3
  shift 3
  local got rc
  got=$("$invoke" --config-dir "$work/config" "$@" 2>/dev/null)
  rc=$?
  if [ "$rc" != "$want_rc" ] || [ "$got" != "$want" ]; then
    echo "FAIL $name: exit $rc, output: $got (wanted exit $want_rc, output: $want)"
    failures=$((failures + 1))
  else
    echo "ok   $name"
    passes=$((passes + 1))
  fi
}

printf 'raw' > "$work/raw.bin"
check "unknown name" 1 '"Command no_such_command not found"' no_such_command '{}'
check "name in other case" 1 '"Command History_Load not found"' History_Load '{}'
check "missing key" 1 '"command history_load missing required key feature"' history_load '{}'
check "invalid args" 1 '"invalid args `feature` for command `history_load`: invalid type: integer `5`, expected a string"' \
  history_load '{"feature":5}'
check "bytes payload" 1 '"command history_load expected a value for key feature but the IPC call used a bytes payload"' \
  history_load --bytes "$work/raw.bin"
check "a command that runs" 0 '[]' history_load '{"feature":"generate"}'

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
