# Sourced by the scripts that need a private X server (test, demo, package
# test, guide pictures):
#   xvfb_start FOLDER [Xvfb options...]
# starts Xvfb on a free display number, with FOLDER/xvfb.display,
# FOLDER/xvfb.pid and FOLDER/xvfb.log, waits until it listens and exports
# DISPLAY; XVFB_PID is its pid. When it does not start, the last lines of
# its log go to standard error and the function returns 1.
xvfb_start() {
  local folder=$1
  shift
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 "$@" \
    3>"$folder/xvfb.display" </dev/null >"$folder/xvfb.log" 2>&1 &
  XVFB_PID=$!
  echo "$XVFB_PID" >"$folder/xvfb.pid"
  local _
  for _ in $(seq 1 100); do
    [ -s "$folder/xvfb.display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$folder/xvfb.display" ]; then
    echo "Xvfb did not start; the last lines of $folder/xvfb.log:" >&2
    tail -n 15 "$folder/xvfb.log" | sed 's/^/  | /' >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$folder/xvfb.display")"
  export DISPLAY
}
