#!/usr/bin/env bash
# Starts a private PulseAudio server whose default input "sine" is a 440 Hz
# tone, so recordings can be made and checked without a sound card.
#   tools/academy/audio/start.sh STATE_DIR
# Appends XDG_RUNTIME_DIR and PULSE_SERVER to STATE_DIR/env and writes the
# server's pid to STATE_DIR/audio.pid (and its helper player's to
# STATE_DIR/audio-keeper.pid; it also ends by itself with the server).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
state=$(academy_state "${1:-}")

runtime="$state/pulse-runtime"
home="$state/pulse-home"
log="$state/audio.log"
mkdir -p "$runtime" "$home"
chmod 700 "$runtime" "$home"

# The server keeps its cookie and state under HOME; a private HOME keeps the
# user's own configuration out of it and it out of the user's. The socket
# takes anonymous clients because tests run with HOMEs of their own, where
# no cookie is found; the socket lies in a folder only this user can enter.
#
# The input is a 440 Hz tone that arrives in real time, so a recording's
# length can be checked against the clock: module-sine plays into the null
# sink "sinebus" and "sine" remaps that sink's monitor into an ordinary
# source (Qt lists no monitors). module-sine-source is not used: its fixed
# 2-second latency makes it deliver audio in 2-second bursts, ahead of the
# clock. "sine" must be the only ordinary source, as Qt 6.4 takes the first
# one it lists as the default input. "nul" is where programs play to.
env -u PULSE_SERVER HOME="$home" XDG_RUNTIME_DIR="$runtime" \
  XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.state" \
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n \
    --disallow-exit --use-pid-file=no --log-target=stderr \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=nul" \
    --load="module-null-sink sink_name=sinebus" \
    --load="module-sine sink=sinebus frequency=440" \
    --load="module-remap-source master=sinebus.monitor source_name=sine" \
    </dev/null >"$log" 2>&1 &
pid=$!
echo "$pid" >"$state/audio.pid"

server="unix:$runtime/pulse/native"
ready=0
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    break
  fi
  if HOME="$home" XDG_RUNTIME_DIR="$runtime" PULSE_SERVER="$server" \
     pactl info >/dev/null 2>&1; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  echo "audio: PulseAudio did not start; see $log" >&2
  kill "$pid" 2>/dev/null || true
  rm -f "$state/audio.pid"
  exit 1
fi

export HOME="$home" XDG_RUNTIME_DIR="$runtime" PULSE_SERVER="$server"
pactl set-default-sink nul
pactl set-default-source sine
# A silent player with a small latency keeps "sinebus" rendering in small
# steps; left alone it renders 2 seconds ahead, and a recording that starts
# would first wait out that lead. It ends with the server.
pacat --playback --device=sinebus --latency-msec=20 --raw \
  --format=s16le --rate=11025 --channels=2 /dev/zero \
  </dev/null >>"$log" 2>&1 &
keeper=$!
echo "$keeper" >"$state/audio-keeper.pid"
ready=0
for _ in $(seq 1 100); do
  if ! kill -0 "$keeper" 2>/dev/null; then
    break
  fi
  if [ "$(pactl list short sink-inputs | wc -l)" -ge 2 ]; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "$ready" -ne 1 ]; then
  echo "audio: the player on sinebus did not start; see $log" >&2
  kill "$keeper" "$pid" 2>/dev/null || true
  rm -f "$state/audio.pid" "$state/audio-keeper.pid"
  exit 1
fi
# What "sinebus" rendered ahead before the player came must run out before a
# recording gets audio at once; its latency is that lead.
sinebus_latency_usec() {
  pactl list sinks | awk '/^Sink #/ { mine = 0 } /Name: sinebus$/ { mine = 1 }
                          mine && /^[[:space:]]*Latency:/ { print $2; exit }'
}
for _ in $(seq 1 40); do
  lead=$(sinebus_latency_usec)
  if [ -n "$lead" ] && [ "$lead" -lt 100000 ]; then
    break
  fi
  sleep 0.1
done

academy_export "$state" XDG_RUNTIME_DIR "$runtime"
academy_export "$state" PULSE_SERVER "$server"
echo "audio: PulseAudio at $server, default input \"sine\" (pid $pid)"
