# Helpers shared by the start scripts of the local academy (sourced, not run).

academy_python=/usr/bin/python3

# Debian puts the servers' programs (mariadbd) in /usr/sbin, which is on
# root's PATH only.
case ":$PATH:" in
  *:/usr/sbin:*) ;;
  *) PATH="$PATH:/usr/sbin:/sbin" ;;
esac
export PATH

# academy_log_tail NAME LOG: one line naming the service that did not start
# and its log, then the log's last lines (on stderr).
academy_log_tail() {
  echo "academy: $1 did not start; the last lines of $2:" >&2
  if [ -s "$2" ]; then
    tail -n 15 "$2" | sed 's/^/  | /' >&2
  else
    echo "  | (empty)" >&2
  fi
}

# academy_state DIR: creates DIR and prints its absolute path.
academy_state() {
  if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 STATE_DIR" >&2
    return 2
  fi
  mkdir -p "$1"
  (cd "$1" && pwd)
}

# academy_running PIDFILE: true when the process named in PIDFILE is alive.
academy_running() {
  local pid
  [ -s "$1" ] || return 1
  pid=$(cat "$1")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  kill -0 "$pid" 2>/dev/null
}

# academy_export STATE NAME VALUE: appends one line the shell can source.
academy_export() {
  printf 'export %s=%q\n' "$2" "$3" >>"$1/env"
}

# A port that is free right now on 127.0.0.1. For servers that cannot bind
# port 0 themselves; callers retry when they lose the race.
academy_free_port() {
  "$academy_python" -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()'
}

# A fresh random secret (hex).
academy_secret() {
  "$academy_python" -c 'import secrets; print(secrets.token_hex(12))'
}

# academy_wait_port_file PID FILE: waits (up to 30 s) until FILE holds a
# port number; fails early when PID dies.
academy_wait_port_file() {
  local i
  for i in $(seq 1 300); do
    if [ -s "$2" ] && grep -qE '^[0-9]+$' "$2"; then
      return 0
    fi
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
