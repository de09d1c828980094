# Sourced by the benchmarks' run.sh: their usage text and the checks of
# their arguments. A wrong argument ends the run with status 2 and the usage.

# bench_usage: the script's leading comment, without its "# ".
bench_usage() {
  sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"
}

# bench_fail MESSAGE: MESSAGE and the usage on stderr, then status 2.
bench_fail() {
  echo "bench/$(basename "$(dirname "$0")")/run.sh: $1" >&2
  echo >&2
  bench_usage >&2
  exit 2
}

# bench_options MAX ARGS...: --help or -h prints the usage and ends the run;
# any other option, or more than MAX arguments, fails.
bench_options() {
  local max=$1 a
  shift
  for a in "$@"; do
    case "$a" in
      -h | --help)
        bench_usage
        exit 0
        ;;
      -*) bench_fail "unknown option: $a" ;;
    esac
  done
  if [ $# -gt "$max" ]; then
    bench_fail "too many arguments ($#; at most $max)"
  fi
}

# bench_build_dir DIR: fails unless DIR is a CMake build folder.
bench_build_dir() {
  if [ ! -d "$1" ]; then
    bench_fail "no build folder $1 (make one: cmake -S . -B build && cmake --build build)"
  fi
  if [ ! -f "$1/CMakeCache.txt" ]; then
    bench_fail "$1 is not a CMake build folder (no CMakeCache.txt)"
  fi
}

# bench_program VARIABLE TARGET PATH: sets $program to the program the
# benchmark runs: the one the environment variable VARIABLE names when it is
# set (to put another build beside the same yardstick), otherwise TARGET, built
# in $build, at PATH under it.
bench_program() {
  local named=${!1:-}
  if [ -n "$named" ]; then
    [ -x "$named" ] || bench_fail "$1 names no program: $named"
    program=$named
  else
    cmake --build "$build" --target "$2" >/dev/null
    program=$build/$3
  fi
}

# bench_count NAME VALUE: fails unless VALUE is a whole number above 0.
bench_count() {
  if ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
    bench_fail "$1 must be a whole number above 0, not '$2'"
  fi
}

# bench_packages PACKAGE...: installs from Debian's archive those of the
# packages that are missing. Installing a server must not start the
# package's own service (vsftpd on port 21, haproxy on its sample
# configuration): a policy that denies starting services keeps it from doing
# so while apt-get runs. Needs root.
bench_packages() {
  local missing=() p made_policy=
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  if [ -n "$made_policy" ]; then rm -f /usr/sbin/policy-rc.d; fi
}

# bench_vsftpd: makes sure Debian's vsftpd is installed and sets $vsftpd to
# its program. Needs root.
bench_vsftpd() {
  bench_packages vsftpd
  vsftpd=$(command -v vsftpd || echo /usr/sbin/vsftpd)
}
