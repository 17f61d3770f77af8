# Shared by the scripts: install what is missing, build, and look after the
# processes a script starts. Sourced, not run; the build functions expect to
# be called from the top of the source tree.

# A command started from a script as
#   "${PINWELL_TIED[@]}" COMMAND [ARG...] &
# gets TERM from the kernel when that script's shell ends, however it ends:
# a KILL, which no trap sees, included. The kernel watches the process that
# forked the command, so the script's own shell must start it, not a subshell
# or a function sent to the background.
PINWELL_TIED=(setpriv --pdeathsig TERM --)

# The packages come from one list, the Build-Depends of debian/control, which
# the package build checks too:
#   pinwell_build_depends [PROFILE...]
# prints, one a line, the packages the build needs with the given build
# profiles active (none: the package build; pkg.pinwell.checkout adds what a
# checkout's whole suite needs). Versions and architectures are dropped, of
# alternatives the first is taken, and debhelper-compat, a virtual package,
# is read as debhelper. build-essential (the compiler and make), which every
# Debian build has without listing it, comes first.
pinwell_build_depends() {
  local control=${PINWELL_CONTROL:-${BASH_SOURCE[0]%/*}/../debian/control}
  local active=" $* "
  echo build-essential
  # The field's value with its continuation lines, comments dropped, one
  # relation a line.
  sed -n '/^Build-Depends:/,/^[^ #]/{/^#/d;/^Build-Depends:/{s/^Build-Depends://;p;d};/^ /p}' "$control" |
    tr ',' '\n' | while read -r relation; do
      [ -z "$relation" ] && continue
      relation=${relation%%|*}
      local name=${relation%%[ (\[<]*}
      # Restrictions "<a !b> <c>": any one list whose terms all hold.
      local lists=${relation#"$name"} holds=yes
      if [[ $lists == *"<"* ]]; then
        holds=no
        local list
        while [[ $lists =~ \<([^>]*)\> ]]; do
          list=${BASH_REMATCH[1]}
          lists=${lists/"<$list>"/}
          local term all=yes
          for term in $list; do
            if [[ $term == !* ]]; then
              [[ $active == *" ${term#!} "* ]] && all=no
            else
              [[ $active == *" $term "* ]] || all=no
            fi
          done
          [ "$all" = yes ] && holds=yes
        done
      fi
      [ "$holds" = yes ] || continue
      [ "$name" = debhelper-compat ] && name=debhelper
      echo "$name"
    done
}

# Prints the leading comment of the script FILE, its usage, without the #s.
pinwell_usage() {
  sed -n '2,/^[^#]/ s/^# \{0,1\}//p' "$1"
}

# Installs the build's packages (pinwell_build_depends) and the ones named,
# where missing: directly as root, else through sudo. Without either it
# installs nothing and prints the one command that root can run to install
# them. --checkout adds what a checkout's whole suite needs.
pinwell_install_missing() {
  local profiles=()
  if [ "${1:-}" = --checkout ]; then
    profiles=(pkg.pinwell.checkout)
    shift
  fi
  local wanted
  mapfile -t wanted < <(pinwell_build_depends "${profiles[@]}")
  if [ ${#wanted[@]} -le 1 ]; then
    echo "No build dependencies found in debian/control." >&2
    return 1
  fi
  local missing=()
  local pkg
  for pkg in "${wanted[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local by_hand="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      cat >&2 <<EOF
These Debian packages are needed and not installed: ${missing[*]}
Installing them needs root: this user is not root, and sudo is not installed.
As root, run this one command, then run this script again:
    $by_hand
EOF
      return 1
    fi
    as_root=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  # Two scripts started together both install: the second waits for the
  # first one's dpkg lock instead of failing on it.
  local wait_for_lock=(-o DPkg::Lock::Timeout=600)
  if ! "${as_root[@]}" apt-get "${wait_for_lock[@]}" update -qq ||
    ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"; then
    cat >&2 <<EOF
Could not install: ${missing[*]} (the message above says why).
As root, this one command installs them:
    $by_hand
EOF
    return 1
  fi
}

# Makes sure DIR can hold a build; if not, says why and how to build
# elsewhere, and returns 1. For the scripts that read PINWELL_BUILD_DIR:
#   pinwell_check_build_dir DIR [SCRIPT_ARGUMENTS...]
# A read-only checkout (a mount, a shared copy) cannot hold its default build
# directory, and mkdir's own "Permission denied" names no way out.
pinwell_check_build_dir() {
  local dir=$1 reason
  shift
  if reason=$({ mkdir -p "$dir" && touch "$dir/.pinwell-build.lock"; } 2>&1); then
    return 0
  fi
  cat >&2 <<EOF
${0##*/}: cannot build in $(realpath -m "$dir"): ${reason##*: }.
Name a build directory you can write to in PINWELL_BUILD_DIR, for example:
    PINWELL_BUILD_DIR=~/pinwell-build $0${*:+ $*}
EOF
  return 1
}

# Configures DIR and builds the targets given with --target (all when none):
#   pinwell_build [--target NAME]... DIR [CMAKE_CONFIGURE_ARGUMENTS...]
# The words of $PINWELL_CMAKE_OPTIONS are added to the configure arguments.
# It configures every time (cheap when nothing changed), so new -D options
# take effect, and starts afresh when the last configure of DIR did not
# complete. A lock on DIR makes a second script that builds there at the same
# time wait for the first.
pinwell_build() {
  local targets=()
  while [ "${1:-}" = --target ]; do
    targets+=(--target "$2")
    shift 2
  done
  local dir=${1:-build}
  shift || true
  local configure=("$@")
  if [ -n "${PINWELL_CMAKE_OPTIONS:-}" ]; then
    local extra
    read -r -a extra <<<"$PINWELL_CMAKE_OPTIONS"
    configure+=("${extra[@]}")
  fi

  mkdir -p "$dir"
  local lock
  exec {lock}>"$dir/.pinwell-build.lock"
  if ! flock -n "$lock"; then
    echo "Waiting for another build in $dir to finish..."
    flock "$lock"
  fi

  # A configure that stopped half-way (a broken compiler, an interrupt)
  # leaves a cache without build files, and the compiler it found or failed
  # to find sticks in that cache: only a fresh start recovers. So does a
  # cache made for another source tree (a copied or moved clone).
  local cache=$dir/CMakeCache.txt
  if [ -f "$cache" ]; then
    local home
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
    if [ ! -f "$dir/Makefile" ] && [ ! -f "$dir/build.ninja" ]; then
      echo "The last configure of $dir did not complete; configuring it afresh."
      configure=(--fresh "${configure[@]}")
    elif [ "$home" != "$(pwd -P)" ]; then
      echo "$dir was configured for $home; configuring it afresh for $(pwd -P)."
      configure=(--fresh "${configure[@]}")
    fi
  fi

  local status=0
  cmake -S . -B "$dir" "${configure[@]}" &&
    cmake --build "$dir" "${targets[@]}" --parallel "$(nproc)" || status=$?
  exec {lock}>&-
  return "$status"
}

# Ends the given processes: TERM, then KILL for any still there after five
# seconds; reaps those that are children of this shell. Empty arguments are
# skipped, so a cleanup can name processes that were never started.
pinwell_stop() {
  local pid
  local running=()
  for pid in "$@"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && running+=("$pid")
  done
  local tenth
  for ((tenth = 0; tenth < 50 && ${#running[@]} > 0; tenth++)); do
    local still=()
    for pid in "${running[@]}"; do
      kill -0 "$pid" 2>/dev/null && still+=("$pid")
    done
    running=("${still[@]}")
    [ ${#running[@]} -gt 0 ] && sleep 0.1
  done
  for pid in "${running[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    [ -n "$pid" ] && { wait "$pid" 2>/dev/null || true; }
  done
  return 0
}

# Waits for the background child PID to end, passing TERM, INT, HUP and QUIT
# sent to this script on to it, and returns its exit status (128+N when
# signal N ended it). Afterwards the signals' traps are back to their default.
pinwell_wait_forwarding() {
  local pid=$1
  local signal status late
  for signal in TERM INT HUP QUIT; do
    # shellcheck disable=SC2064  # the pid and the signal are fixed now, on purpose
    trap "pinwell_forwarded=$signal; kill -s $signal $pid 2>/dev/null" "$signal"
  done
  # A trapped signal cuts `wait` short; then wait again until the child itself
  # has ended and its own status is known (bash keeps it until collected).
  while :; do
    pinwell_forwarded=
    status=0
    wait "$pid" 2>/dev/null || status=$?  # not bash's "Killed" notice: the status tells it
    [ -z "$pinwell_forwarded" ] && break
    kill -0 "$pid" 2>/dev/null && continue
    late=0
    wait "$pid" 2>/dev/null || late=$?
    # 127: the status was collected already, by the wait the signal ended.
    [ "$late" -ne 127 ] && status=$late
    break
  done
  trap - TERM INT HUP QUIT
  return "$status"
}

# Starts a private Xvfb (it picks a free display number itself) with the given
# screen (default 1024x768x24), sets pinwell_xvfb_pid and exports DISPLAY.
# Returns 1, saying so, when it does not come up within ten seconds.
pinwell_start_xvfb() {
  local screen=${1:-1024x768x24}
  local number_file
  number_file=$(mktemp)
  # Inside `private-net.sh --private-x11` the displays are this session's
  # alone; a lock file in the shared /tmp would only clash with another's.
  local private=()
  [ -n "${PINWELL_PRIVATE_X11:-}" ] && private=(-nolock)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "${private[@]}" 3>"$number_file" >/dev/null 2>&1 &
  pinwell_xvfb_pid=$!
  local number=
  for _ in $(seq 100); do
    number=$(cat "$number_file")
    [ -n "$number" ] && break
    kill -0 "$pinwell_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [ -z "$number" ]; then
    echo "Xvfb did not start (is the package xvfb installed?)" >&2
    return 1
  fi
  export DISPLAY=:$number
}

# Starts BUILD_DIR's reference server in the background with the remaining
# arguments, its standard output going to OUT_FILE, and waits up to ten
# seconds for its listening line:
#   pinwell_start_server BUILD_DIR OUT_FILE [SERVER_ARGUMENTS...]
# The server ends with the calling script (PINWELL_TIED). Sets
# pinwell_server_pid. Returns 0 once it listens; 1 when it ended first
# (then pinwell_server_pid is empty and pinwell_server_status holds its exit
# status) or did not say it listens in time (then it is stopped).
pinwell_start_server() {
  local build=$1 out=$2
  shift 2
  "${PINWELL_TIED[@]}" "$build/tools/pinwell-server" "$@" >"$out" &
  pinwell_server_pid=$!
  pinwell_server_status=
  for _ in $(seq 100); do
    grep -q '^pinwell-server: listening' "$out" && return 0
    kill -0 "$pinwell_server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pinwell_server_pid" 2>/dev/null; then
    echo "pinwell-server did not say it listens within 10 s; stopping it." >&2
    pinwell_stop "$pinwell_server_pid"
    pinwell_server_status=timeout
  else
    pinwell_server_status=0
    wait "$pinwell_server_pid" || pinwell_server_status=$?
  fi
  pinwell_server_pid=
  return 1
}
