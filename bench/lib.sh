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

# bench_academy_seed N: the statements that fill an academy database of the
# academy's schema for the load benchmarks: branch 2 of profile B with the
# students stu00001 to stuN (passwords pw00001...), 25 earlier study days
# each, 60 materials over three levels, 6 messages received and 3 sent.
bench_academy_seed() {
  cat <<SQL
INSERT INTO config_stu_level (m_no, m_img) VALUES (1, '1'), (2, '2'), (3, '3');
INSERT INTO members (m_no, m_academy, m_id, m_pw, m_stu_type, m_stu_level, m_name, m_ftp)
  SELECT seq, '2', CONCAT('stu', LPAD(seq, 5, '0')), CONCAT('pw', LPAD(seq, 5, '0')), 1, 1 + seq % 3,
         CONCAT('student', seq), '1' FROM seq_1_to_$1;
INSERT INTO coach (m_no, m_academy, m_type, m_name) VALUES (1, '2', 5, 'coach1'), (2, '2', 9, 'head');
INSERT INTO app_list (m_academy, m_members, m_appdate, m_item1, m_item1_time, m_item2, m_item21, m_item22,
                      m_item23, m_item3, m_item4, m_date)
  SELECT '2', s.seq, CURDATE() - INTERVAL d.seq DAY,
         CONCAT(s.seq, '_', DATE_FORMAT(CURDATE() - INTERVAL d.seq DAY, '%Y%m%d'), '190000.wav'), '2', '6', '1',
         '2', '3', '10', '20', CURDATE() - INTERVAL d.seq DAY + INTERVAL 20 HOUR
  FROM seq_1_to_$1 s, seq_1_to_25 d;
INSERT INTO da_list (m_academy, m_level, m_title, m_file1, m_file1name, m_size1)
  SELECT '2', CONCAT(1 + seq % 3, '|', 1 + (seq + 1) % 3), CONCAT('material ', seq), CONCAT('m', seq, '.pdf'),
         CONCAT('material', seq, '.pdf'), '120' FROM seq_1_to_60;
INSERT INTO mess_list (m_academy, m_seid, m_reid, m_type1, m_type4, m_title, m_text, m_date, m_view)
  SELECT '2', 1, s.seq, 1, 0, CONCAT('note ', d.seq), 'text', NOW() - INTERVAL d.seq DAY, 1
  FROM seq_1_to_$1 s, seq_1_to_6 d;
INSERT INTO mess_list (m_academy, m_seid, m_reid, m_type1, m_type4, m_title, m_text, m_date, m_view)
  SELECT '2', s.seq, 1, 0, 1, CONCAT('question ', d.seq), 'text', NOW() - INTERVAL d.seq DAY, 1
  FROM seq_1_to_$1 s, seq_1_to_3 d;
SQL
}
