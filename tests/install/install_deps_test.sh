#!/usr/bin/env bash
# scripts/install-deps against stand-ins for id, sudo, dpkg-query and apt-get: which packages it
# asks for with and without its options, and what it does without root.
#   install_deps_test.sh PATH/TO/install-deps
set -euo pipefail

script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A bin folder with only what the script may use, so that a real sudo or apt-get is never reached.
bin="$work/bin"
mkdir -p "$bin"
for tool in bash env grep; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
cat >"$bin/id" <<'STUB'
#!/bin/bash
echo "${FAKE_UID:-0}"
STUB
cat >"$bin/dpkg-query" <<'STUB'
#!/bin/bash
# Installed: the packages in $FAKE_INSTALLED ("all" for every one).
package="${!#}"
if [ "${FAKE_INSTALLED:-}" = all ] || [[ " ${FAKE_INSTALLED:-} " == *" $package "* ]]; then
  printf 'install ok installed'
  exit 0
fi
exit 1
STUB
cat >"$bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $* [DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}]" >>"$FAKE_LOG"
STUB
cat >"$work/sudo" <<'STUB'
#!/bin/bash
echo "sudo $*" >>"$FAKE_LOG"
exec "$@"
STUB
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get" "$work/sudo"

# run NAME UID SUDO(yes|no) INSTALLED ARGS...: sets status, out (stdout and stderr) and log.
run() {
  local name="$1" uid="$2" with_sudo="$3" installed="$4"
  shift 4
  rm -f "$work/log" "$bin/sudo"
  touch "$work/log"
  [ "$with_sudo" = yes ] && ln -s "$work/sudo" "$bin/sudo"
  set +e
  out="$(PATH="$bin" FAKE_UID="$uid" FAKE_INSTALLED="$installed" FAKE_LOG="$work/log" \
         "$bin/bash" "$script" "$@" 2>&1)"
  status=$?
  set -e
  log="$(<"$work/log")"
  case_name="$name"
}

fail() {
  echo "FAIL [$case_name]: $*"
  echo "  output: $out"
  echo "  calls:  $log"
  failures=$((failures + 1))
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
# The packages of the `apt-get install` call, one per line (none when it was not called).
installed_packages() { grep '^apt-get install' <<<"$log" | tr ' ' '\n' | grep -v -e '^-' -e '^apt-get$' -e '^install$' -e '^\[' || true; }
expect_asked() { for p in "$@"; do installed_packages | grep -qx "$p" || fail "$p not asked for"; done; }
expect_not_asked() { for p in "$@"; do ! installed_packages | grep -qx "$p" || fail "$p asked for"; done; }

demo_and_test=(build-essential cmake ninja-build clang-format clang libclang-rt-14-dev qt6-base-dev
               libhidapi-dev libcli11-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev
               fonts-wqy-microhei scdoc)
screenshots=(xvfb xdotool openbox imagemagick)
packaging=(debhelper lintian nsis appstream debootstrap)

run "root, nothing installed" 0 no ""
expect_status 0
expect_asked "${demo_and_test[@]}"
expect_not_asked "${screenshots[@]}" "${packaging[@]}"
grep -q '^apt-get update' <<<"$log" || fail "no apt-get update"
grep -q 'DEBIAN_FRONTEND=noninteractive' <<<"$(grep '^apt-get install' <<<"$log")" ||
  fail "apt-get install may ask questions"

run "root, --screenshots" 0 no "" --screenshots
expect_status 0
expect_asked "${demo_and_test[@]}" "${screenshots[@]}"
expect_not_asked "${packaging[@]}"

run "root, --package" 0 no "" --package
expect_status 0
expect_asked "${demo_and_test[@]}" "${packaging[@]}"
expect_not_asked "${screenshots[@]}"

run "root, an option it does not know" 2 no "" --fuzz
expect_status 2
[ -z "$log" ] || fail "apt-get called after a wrong option"

run "root, only cmake missing" 0 no "$(echo build-essential ninja-build pkg-config python3 clang-format clang libclang-rt-14-dev \
    qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wqy-microhei scdoc libhidapi-dev libudev-dev \
    libcli11-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev)"
expect_status 0
[ "$(installed_packages)" = cmake ] || fail "asked for more than cmake: $(installed_packages)"

run "root, everything installed" 0 no all
expect_status 0
[ -z "$log" ] || fail "apt-get called with nothing missing"

run "user with sudo" 1000 yes ""
expect_status 0
grep -q '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install' <<<"$log" ||
  fail "apt-get install not run through sudo"
expect_asked "${demo_and_test[@]}"

run "user without sudo" 1000 no ""
expect_status 1
[ -z "$log" ] || fail "apt-get called without root"
grep -q 'needs root' <<<"$out" || fail "no word of root"
command_line="$(grep -E '^ +apt-get update && apt-get install -y --no-install-recommends ' <<<"$out" || true)"
[ -n "$command_line" ] || fail "no command to run as root"
for p in "${demo_and_test[@]}"; do
  [[ " $command_line " == *" $p "* ]] || fail "the command to run as root lacks $p"
done

run "user without sudo, nothing missing" 1000 no all
expect_status 0

run "unknown option" 0 no "" --everything
expect_status 2
[ -z "$log" ] || fail "apt-get called on a usage error"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install-deps: all cases passed"
