# Sourced by the command-line test scripts: counted checks and the closing summary.
failures=0

check() { # name expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

status() { "$@" >/dev/null 2>&1; echo $?; }

finish() { # what was checked; exits 1 when any check failed
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all $1 checks passed"
}
