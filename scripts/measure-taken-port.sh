#!/usr/bin/env bash
# Measures the launcher with its link port held by another program: the real
# launcher (headless) runs from a private copy of a client bundle, with the
# stand-in client, while a separate process listens on the port and never
# accepts. Prints the launcher's CPU use over the held period, what it logged
# about the port, and how long after the port is freed the client is linked.
# Not part of the test command: the figures depend on the machine.
#
# Usage: scripts/measure-taken-port.sh [BUNDLE [SECONDS]]
#   BUNDLE   a client bundle with the launcher inside (default build/ZEVO.app)
#   SECONDS  how long the port stays held (default 10)
# ZEVO_UI=qt measures the Qt front end instead (with QT_QPA_PLATFORM=offscreen
# where there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."

bundle=$(realpath "${1:-build/ZEVO.app}")
held=${2:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/zevo-taken-port.XXXXXX")
holder_pid="" launcher_pid=""
cleanup() {
  local pid
  for pid in $launcher_pid $holder_pid; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do [[ -e /proc/$pid ]] || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true  # still there after 5 s (a modal box, say)
  done
  wait 2>/dev/null || true
  # The client the launcher started (in its own session): the private copy's executable.
  local p
  for p in /proc/[0-9]*; do
    [[ "$(readlink "$p/exe" 2>/dev/null)" == "$work/ZEVO.app/Contents/MacOS/ZEVO" ]] && kill "${p#/proc/}" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

cp -a "$bundle" "$work/ZEVO.app"
# A client of this user running from another bundle counts as the client (the
# launcher restores it instead of starting its own), which spoils the link figure.
for p in /proc/[0-9]*; do
  exe=$(readlink "$p/exe" 2>/dev/null || true)
  if [[ "$exe" == */Contents/MacOS/ZEVO && "$(stat -c %u "$p")" == "$(id -u)" ]]; then
    echo "warning: another client runs ($exe, pid ${p#/proc/}): the link figure may not come" >&2
  fi
done
mkdir -p "$work/home" "$work/config" "$work/runtime" "$work/tmp"
chmod 700 "$work/runtime"

# The holder: listens on a free loopback port, prints it, never accepts.
python3 -u -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1]); sys.stdout.flush()
while True: time.sleep(3600)
' >"$work/holder.port" &
holder_pid=$!
for _ in $(seq 50); do [[ -s "$work/holder.port" ]] && break; sleep 0.1; done
port=$(cat "$work/holder.port")

launcher="$work/ZEVO.app/Contents/Library/LoginItems/ZEVOLauncher.app/Contents/MacOS/ZEVOLauncher"
log="$work/ZEVO.app/Contents/Library/LoginItems/ZEVOLauncher.app/Contents/Resources/zevo.log"  # both front ends
env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
  ZEVO_UI="${ZEVO_UI:-headless}" ZEVO_LINK_PORT="$port" ZEVO_APP_DIRS="$work" ZEVO_WEB_HOST=127.0.0.1:9 \
  ZEVO_POST_UPDATE_FILE="$work/postUpdateArg.txt" \
  ZEVO_SIM_LOG="$work/client.log" ZEVO_SIM_RECONNECT=1 ZEVO_SIM_CONNECT_TIMEOUT_MS=600000 \
  "$launcher" -nonag >"$work/launcher.err" 2>&1 &
launcher_pid=$!

ticks() { awk '{print $14 + $15}' "/proc/$launcher_pid/stat"; }
sleep 1  # start-up is not the idle state being measured
before=$(ticks)
sleep "$held"
after=$(ticks)
hz=$(getconf CLK_TCK)
used=$((after - before))
echo "port $port held by pid $holder_pid for ${held} s: launcher used $used ticks (${hz}/s)," \
  "$(awk -v t="$used" -v hz="$hz" -v s="$held" 'BEGIN { printf "%.2f %% of one core", 100 * t / hz / s }')"
echo "logged about the port:"
grep -E "listen|held by" "$log" | sed 's/^/  /' || echo "  (nothing)"

links_before=$(grep -c "Established connection to ZEVO" "$log" || true)
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=""
freed=$(date +%s.%N)
linked=""
for _ in $(seq 300); do  # up to 30 s
  if (($(grep -c "Established connection to ZEVO" "$log" || true) > links_before)); then
    linked=$(date +%s.%N)
    break
  fi
  sleep 0.05
done
if [[ -n "$linked" ]]; then
  echo "linked with the client $(awk -v a="$freed" -v b="$linked" 'BEGIN { printf "%.2f", b - a }') s after the port was freed"
else
  echo "not linked within 30 s after the port was freed"
fi
