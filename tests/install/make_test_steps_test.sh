#!/usr/bin/env bash
# make test says at once when each build and each test run starts and ends, though each step's own
# output is held until the step ends. The Makefile and scripts/make-step run in a copy of their
# folder, with stand-ins for cmake, ctest, the layout check and the package installer; the
# optimised build goes on only once its "started" line has been seen, so a line held back until
# the step ends fails the test instead of passing late.
#   make_test_steps_test.sh SOURCE-FOLDER
set -euo pipefail

source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin"
cp "$source_dir/Makefile" "$tree/"
cp "$source_dir/scripts/make-step" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/install-deps"
printf '#!/bin/sh\necho "check-format: laid out"\n' >"$tree/scripts/check-format"
# cmake: configuring says nothing worth keeping; a build says a line, and the optimised one first
# waits (at most 30 s) for the go-ahead the test gives when it has seen the step start.
cat >"$work/bin/cmake" <<'STUB'
#!/bin/bash
[ "$1" = --build ] || exit 0
build="$2"
mkdir -p "$build/tests/update" "$build/tests/sim" "$build/tests/dialog" "$build/tests/app"
if [ "$build" = build ]; then
  for _ in $(seq 300); do
    [ -f "$GO_FILE" ] && break
    sleep 0.1
  done
  [ -f "$GO_FILE" ] || { echo "no go-ahead: the start line was held back"; exit 1; }
fi
echo "[1/1] Linking in $build"
[ "$build" != "${FAIL_BUILD:-}" ] || exit 3
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/bin/bash
echo "100% tests passed in $(basename "$PWD")"
STUB
chmod +x "$tree/scripts/"* "$work/bin/"*

# run: make test in the copy; the output goes to $work/out, line by line as make writes it, and
# the go-ahead is given when the optimised build's start line shows.
run() {
  rm -f "$work/go" "$work/out"
  set +e
  # A make of its own: not a part of the make that may be running these tests.
  (cd "$tree" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$work/bin:$PATH" \
     GO_FILE="$work/go" FAIL_BUILD="${fail_build:-}" make --no-print-directory test JOBS=1 2>&1) |
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$work/out"
      [[ "$line" == *"optimised build: started" ]] && touch "$work/go"
    done
  status=${PIPESTATUS[0]}
  set -e
  out="$(<"$work/out")"
}

# The line number of the first line that matches, or 0.
line_of() { grep -n -m1 -e "$1" <<<"$out" | cut -d: -f1 || true; }

run
[ "$status" -eq 0 ] || fail "make test failed: $out"
for step in "optimised build" "optimised build's tests" "ASan+UBSan build" \
            "ASan+UBSan build's tests" "TSan build" "TSan build's tests"; do
  started="$(line_of "] $step: started")"
  done_at="$(line_of "] $step: done in ")"
  [ -n "$started" ] && [ -n "$done_at" ] || { fail "$step: no start or end line"; continue; }
  [ "$started" -lt "$done_at" ] || fail "$step: ends before it starts"
done
# A step's own output comes whole, after the line that says it started.
[ "$(line_of "Linking in build$")" -gt "$(line_of "] optimised build: started")" ] ||
  fail "the build's output came before its start line"
grep -q "100% tests passed in app" <<<"$out" || fail "the TSan tests' output is missing"

fail_build=build-asan run
[ "$status" -ne 0 ] || fail "make test passed with a failed build"
[ -n "$(line_of "] ASan+UBSan build: FAILED after .* (exit status 3)")" ] ||
  fail "no line says the ASan+UBSan build failed: $out"
[ -z "$(line_of "] TSan build: started")" ] || fail "the TSan build started after a failed one"
fail_build=

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  echo "output of the last make test:"
  echo "$out"
  exit 1
fi
echo "make test: every step's start and end said at once"
