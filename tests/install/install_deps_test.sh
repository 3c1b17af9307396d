#!/usr/bin/env bash
# scripts/install-deps or scripts/install-windows-deps against stand-ins for id, sudo, dpkg-query
# and apt-get: which packages it asks for (with and without its options), what it does without
# root, and that apt-get's own output is shown only when it fails.
#   install_deps_test.sh PATH/TO/install-deps
#   install_deps_test.sh PATH/TO/install-windows-deps
set -euo pipefail

script="$1"
name="${script##*/}"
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
# Installed: the packages in $FAKE_INSTALLED ("all" for every one, "all but P..." for all others).
package="${!#}"
if [[ "${FAKE_INSTALLED:-}" == "all but "* ]]; then
  [[ " ${FAKE_INSTALLED#all but } " == *" $package "* ]] && exit 1
  printf 'install ok installed'
  exit 0
fi
if [ "${FAKE_INSTALLED:-}" = all ] || [[ " ${FAKE_INSTALLED:-} " == *" $package "* ]]; then
  printf 'install ok installed'
  exit 0
fi
exit 1
STUB
# Says as much as the real one does (a few lines per package), and fails when asked to.
cat >"$bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $* [DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}]" >>"$FAKE_LOG"
if [ "$1" = install ]; then
  for package in "${@:4}"; do
    echo "Selecting previously unselected package $package."
    echo "Unpacking $package ..."
    echo "Setting up $package ..." >&2
  done
  [ -z "${FAKE_APT_FAILS:-}" ] || { echo "E: Unable to locate package $FAKE_APT_FAILS" >&2; exit 100; }
fi
exit 0
STUB
cat >"$work/sudo" <<'STUB'
#!/bin/bash
echo "sudo $*" >>"$FAKE_LOG"
exec "$@"
STUB
chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get" "$work/sudo"

# The packages each script must ask for; install-deps also takes --screenshots and --package.
case "$name" in
  install-deps)
    needed=(build-essential cmake ninja-build clang-format clang libclang-rt-14-dev qt6-base-dev
            libhidapi-dev libsystemd-dev libcli11-dev nlohmann-json3-dev libgtest-dev
            libbenchmark-dev fonts-wqy-microhei scdoc)
    screenshots=(xvfb xdotool openbox imagemagick)
    packaging=(debhelper lintian nsis appstream debootstrap) ;;
  install-windows-deps)
    needed=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine fonts-wine xvfb
            googletest libcli11-dev nlohmann-json3-dev) ;;
  *) echo "install_deps_test.sh: no expectations for $name" >&2; exit 2 ;;
esac

# run NAME UID SUDO(yes|no) INSTALLED ARGS...: sets status, out (stdout and stderr) and log.
run() {
  local name="$1" uid="$2" with_sudo="$3" installed="$4"
  shift 4
  rm -f "$work/log" "$bin/sudo"
  touch "$work/log"
  [ "$with_sudo" = yes ] && ln -s "$work/sudo" "$bin/sudo"
  set +e
  out="$(PATH="$bin" FAKE_UID="$uid" FAKE_INSTALLED="$installed" FAKE_LOG="$work/log" \
         FAKE_APT_FAILS="${apt_fails:-}" "$bin/bash" "$script" "$@" 2>&1)"
  status=$?
  set -e
  log="$(<"$work/log")"
  case_name="${script##*/}: $name"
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

run "root, nothing installed" 0 no ""
expect_status 0
expect_asked "${needed[@]}"
grep -q '^apt-get update' <<<"$log" || fail "no apt-get update"
grep -q 'DEBIAN_FRONTEND=noninteractive' <<<"$(grep '^apt-get install' <<<"$log")" ||
  fail "apt-get install may ask questions"
# Quiet: the packages named once, none of apt-get's own lines, a word when it is done.
[ "$(grep -c . <<<"$out")" -le 3 ] || fail "more than three lines of output"
[ "$(grep -o -w -- "${needed[0]}" <<<"$out" | wc -l)" -eq 1 ] || fail "${needed[0]} not named once"
! grep -q -e 'Unpacking' -e 'Setting up' <<<"$out" || fail "apt-get's own lines shown"

apt_fails=cmake run "root, apt-get fails" 0 no ""
[ "$status" -ne 0 ] || fail "exit status 0 after apt-get failed"
grep -q 'E: Unable to locate package' <<<"$out" || fail "apt-get's error not shown"
grep -q 'Unpacking' <<<"$out" || fail "apt-get's output not shown after it failed"

run "root, one missing" 0 no "all but ${needed[1]}"
expect_status 0
[ "$(installed_packages)" = "${needed[1]}" ] ||
  fail "asked for more than ${needed[1]}: $(installed_packages)"

run "root, everything installed" 0 no all
expect_status 0
[ -z "$log" ] || fail "apt-get called with nothing missing"
[ -z "$out" ] || fail "output with nothing to do"

run "user with sudo" 1000 yes ""
expect_status 0
grep -q '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install' <<<"$log" ||
  fail "apt-get install not run through sudo"
expect_asked "${needed[@]}"

run "user without sudo" 1000 no ""
expect_status 1
[ -z "$log" ] || fail "apt-get called without root"
grep -q 'needs root' <<<"$out" || fail "no word of root"
command_line="$(grep -E '^ +apt-get update && apt-get install -y --no-install-recommends ' <<<"$out" || true)"
[ -n "$command_line" ] || fail "no command to run as root"
for p in "${needed[@]}"; do
  [[ " $command_line " == *" $p "* ]] || fail "the command to run as root lacks $p"
done

run "user without sudo, nothing missing" 1000 no all
expect_status 0

if [ "$name" = install-deps ]; then
  run "root, nothing installed" 0 no ""
  expect_not_asked "${screenshots[@]}" "${packaging[@]}"

  run "root, --package" 0 no "" --package
  expect_status 0
  expect_asked "${needed[@]}" "${packaging[@]}"
  expect_not_asked "${screenshots[@]}"

  run "root, --screenshots" 0 no "" --screenshots
  expect_status 0
  expect_asked "${needed[@]}" "${screenshots[@]}"

  run "root, an option it does not know" 2 no "" --fuzz
  expect_status 2
  [ -z "$log" ] || fail "apt-get called after a wrong option"

  run "unknown option" 0 no "" --everything
  expect_status 2
  [ -z "$log" ] || fail "apt-get called on a usage error"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "$name: all cases passed"
