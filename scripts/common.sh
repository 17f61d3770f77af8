# Shared by run.sh and test.sh: install what the build needs, then build.
# Sourced, not run; expects to be called from the top of the source tree.

# Debian packages the build, the tests and the benchmarks need.
PINWELL_PACKAGES=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev
  libidn2-dev locales
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth python3-xlib
  desktop-file-utils appstream groff-base
  clang-format-14
)

pinwell_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

pinwell_install_missing() {
  local missing=()
  local pkg
  for pkg in "${PINWELL_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  pinwell_as_root apt-get update -qq
  pinwell_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

pinwell_build() {
  local dir=${1:-build}
  shift || true
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "$@"
  fi
  cmake --build "$dir" --parallel "$(nproc)"
}
