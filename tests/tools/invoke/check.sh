# shellcheck shell=bash
# Table checks for scripts that run commands headless through invoke. Source it
# after setting `invoke` (the program). It makes the scratch folder `work`,
# removed on exit by `cleanup`, and `invoke_opts`, the options put before every
# call (a private --config-dir under `work`).
#   check NAME RC REPLY ARGS...       the reply must be REPLY exactly
#   check_like NAME RC PATTERN ARGS...  the reply must match the glob PATTERN
#   expect NAME TEST...               a file check: TEST is run as a command
#   finish                            prints the tally; fails when any check failed
# The last reply stays in `reply` for the checks that follow.
failures=0
passes=0
reply=
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
invoke_opts=(--config-dir "$work/config")

pass_or_fail() {
  local ok=$1 name=$2 detail=$3
  if [ "$ok" = 1 ]; then
    echo "ok   $name"
    passes=$((passes + 1))
  else
    echo "FAIL $name: $detail"
    failures=$((failures + 1))
  fi
}

run_case() {
  local mode=$1 name=$2 want_rc=$3 want=$4
  shift 4
  local rc ok=0
  # shellcheck disable=SC2154  # set by the sourcing script
  reply=$("$invoke" "${invoke_opts[@]}" "$@" 2>"$work/stderr")
  rc=$?
  # A sanitizer's report fails the case even where the exit code looks expected.
  if grep -q -e 'Sanitizer' -e 'runtime error:' "$work/stderr"; then
    pass_or_fail 0 "$name" "$(cat "$work/stderr")"
    return
  fi
  if [ "$rc" = "$want_rc" ]; then
    if [ "$mode" = exact ]; then
      [ "$reply" = "$want" ] && ok=1
    else
      # shellcheck disable=SC2053
      [[ $reply == $want ]] && ok=1
    fi
  fi
  pass_or_fail "$ok" "$name" "exit $rc, reply: ${reply:0:600} (wanted exit $want_rc, reply: $want)"
}

check() { run_case exact "$@"; }
check_like() { run_case like "$@"; }

expect() {
  local name=$1
  shift
  local ok=0
  "$@" && ok=1
  pass_or_fail "$ok" "$name" "$*"
}

finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
