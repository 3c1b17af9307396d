# Sourced by scripts/install-deps and scripts/install-windows-deps.
#   install_packages NAME PACKAGE...
# Installs, with apt-get, those of the Debian packages that are not installed yet: as root, or
# through sudo; without either it says what to run as root, and stops. NAME (the calling script's)
# starts its lines. The packages are listed once; what apt-get and dpkg say about each (hundreds of
# lines) is kept back and shown only when the installation fails.
install_packages() {
  local name="$1"
  shift
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      {
        echo "$name: these Debian packages are missing: ${missing[*]}"
        echo "$name: installing them needs root, and sudo is not installed. As root, run:"
        echo
        echo "    apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
        echo
        echo "then run this command again."
      } >&2
      exit 1
    fi
    sudo_cmd=(sudo)
  fi

  # sudo clears the environment, so the front end is set on the far side of it. A password
  # prompt of sudo's goes to the terminal itself, not to the output kept back here.
  local apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  local said
  echo "$name: installing with apt-get: ${missing[*]}"
  if ! said="$("${apt[@]}" update -qq 2>&1)" ||
     ! said+=$'\n'"$("${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" 2>&1)"; then
    {
      printf '%s\n' "$said"
      echo "$name: apt-get failed; what it said is above."
    } >&2
    exit 1
  fi
  echo "$name: done."
}
