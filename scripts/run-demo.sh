#!/usr/bin/env bash
# Builds the project and runs the launcher inside the staged demo client bundle
# (build/ZEVO.app). The demo client is the stand-in client, so the launcher starts
# it, links with it and keeps the heartbeat going. Ends on Ctrl-C.
#
#   bash scripts/run-demo.sh [LAUNCHER OPTIONS...]
#   bash scripts/run-demo.sh --updates[=later|now] [LAUNCHER OPTIONS...]
#
# --updates runs the demo against the stand-in update server (tools/update-server)
# on 127.0.0.1, with packages made at run time, from a copy of the demo bundle in
# build/demo-updates/ whose ZEVO.conf names that server:
#   later (the default)  a client update with a wait of 60 seconds and a launcher
#                        update with 120: the check at start, both downloaded in
#                        the background, the deferred check after 60 seconds;
#   now                  first a client update with a wait of 20 seconds (downloaded
#                        in the background); once the server has answered that
#                        check and the one after the download, it offers a newer
#                        client that must be installed now and a launcher update
#                        with a wait of 15 seconds, so the deferred check quits the
#                        client, shows the message box and the progress window,
#                        downloads both in front of the user, installs the client
#                        update and starts the client again where it was; once that
#                        is installed the server offers the launcher update at
#                        once, so the next deferred check quits the client,
#                        installs the launcher update and relaunches: the new
#                        launcher (version 1.0.1) restores the client from the
#                        post-update file. The script waits for the relaunched
#                        launcher too (Ctrl-C ends it).
# The server's log is build/demo-updates/update-server.log; downloaded packages go
# to build/demo-updates/tmp/zevo-<uid>/, the post-update file is
# build/demo-updates/postUpdateArg.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

updates=""
case "${1:-}" in
  --updates | --updates=later) updates=later; shift ;;
  --updates=now) updates=now; shift ;;
  --updates=*) echo "run-demo: --updates takes later or now" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

launcher_rel="Contents/Library/LoginItems/ZEVOLauncher.app/Contents/MacOS/ZEVOLauncher"
if [[ -z "$updates" ]]; then
  app="$PWD/build/ZEVO.app"
  export ZEVO_APP_DIRS="$PWD/build${ZEVO_APP_DIRS:+:$ZEVO_APP_DIRS}"
  exec "$app/$launcher_rel" "$@"
fi

# --- the demo against the stand-in update server ------------------------------
demo="$PWD/build/demo-updates"
rm -rf "$demo"
mkdir -p "$demo/apps" "$demo/packages" "$demo/tmp"
cp -a build/ZEVO.app "$demo/apps/"
app="$demo/apps/ZEVO.app"
launcher_app="$app/Contents/Library/LoginItems/ZEVOLauncher.app"
launcher_log="$launcher_app/Contents/Resources/zevo.log"
rm -f "$launcher_log"  # this demo's log only

# Packages: a zip holding the new image (and its changes file) for each offered
# client version, and one for the launcher; random bytes, so every run's packages
# have new digests.
make_package() {  # make_package ZIP IMAGE_SIZE MEMBER...
  python3 - "$@" <<'PY'
import os, sys, zipfile
path, size, members = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for name in members:
        z.writestr(name, os.urandom(size) if name.endswith(".image") else b"demo package\n")
PY
}
make_package "$demo/packages/ZEVO-1.1.0.zip" $((2 << 20)) ZEVO-V1.1.0.image ZEVO-V1.1.0.changes
make_package "$demo/packages/ZEVO-1.2.0.zip" $((24 << 20)) ZEVO-V1.2.0.image ZEVO-V1.2.0.changes
# The launcher package: the launcher's Info.plist with the version 1.0.1 (paths
# relative to the client bundle's root); the program stays the one in place.
python3 - "$launcher_app/Contents/Info.plist" "$demo/packages/ZEVOLauncher-1.0.1.zip" <<'PY'
import plistlib, sys, zipfile
with open(sys.argv[1], "rb") as f:
    info = plistlib.load(f)
info["CFBundleVersion"] = info["CFBundleShortVersionString"] = "1.0.1"
root = "Contents/Library/LoginItems/ZEVOLauncher.app/Contents/"
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(root + "Info.plist", plistlib.dumps(info))
    z.writestr(root + "Resources/whats-new.txt", "ZEVO Launcher 1.0.1: the demo's launcher update\n")
PY

if [[ "$updates" == later ]]; then
  cat >"$demo/updates.manifest" <<'M'
app          version=1.1.0 package=ZEVO-1.1.0.zip         installIn=60
launcher.OSX version=1.0.1 package=ZEVOLauncher-1.0.1.zip installIn=120
M
else
  echo "app version=1.1.0 package=ZEVO-1.1.0.zip installIn=20" >"$demo/updates.manifest"
  cat >"$demo/now.manifest" <<'M'
app          version=1.2.0 package=ZEVO-1.2.0.zip         installIn=0
launcher.OSX version=1.0.1 package=ZEVOLauncher-1.0.1.zip installIn=15
M
  cat >"$demo/relaunch.manifest" <<'M'
app          version=1.2.0 package=ZEVO-1.2.0.zip         installIn=0
launcher.OSX version=1.0.1 package=ZEVOLauncher-1.0.1.zip installIn=0
M
fi

# 8 MB/s: the 24 MiB package takes about three seconds, long enough to watch.
build/tools/update-server/update-server --manifest "$demo/updates.manifest" --packages "$demo/packages" \
  --rate=8000000 >"$demo/server.address" 2>"$demo/update-server.log" &
server_pid=$!
watcher_pid=""
relaunched_pid=""
cleanup() {  # (each step may find its process gone already)
  if [[ -n "$watcher_pid" ]]; then kill "$watcher_pid" 2>/dev/null || true; fi
  if [[ -n "$relaunched_pid" ]]; then kill -TERM "$relaunched_pid" 2>/dev/null || true; fi
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do [[ -s "$demo/server.address" ]] && break; sleep 0.1; done
server=$(head -n1 "$demo/server.address")
[[ -n "$server" ]] || { echo "run-demo: the update server did not start:" >&2; cat "$demo/update-server.log" >&2; exit 1; }
sed -i "s/^server=.*/server=$server/" "$app/Contents/Resources/ZEVO.conf"
echo "run-demo: stand-in update server on $server ($updates); its log: $demo/update-server.log" >&2

offer() {  # offer MANIFEST: what the server answers from its next check on
  cp "$1" "$demo/updates.manifest.new" && mv "$demo/updates.manifest.new" "$demo/updates.manifest"
}
if [[ "$updates" == now ]]; then
  (
    # Once the check at start and the one after its background download have been
    # answered, offer the client update that must be installed (and the launcher
    # update with a wait): the deferred check finds them.
    until [[ $(grep -cs "GET /ext/updates.php" "$demo/update-server.log") -ge 2 ]]; do sleep 0.2; done
    offer "$demo/now.manifest"
    echo "run-demo: the server now offers ZEVO 1.2.0, to be installed at once (at the deferred check)," \
      "and ZEVO Launcher 1.0.1 in 15 seconds" >&2
    # Once the client update is installed, the launcher update is due at once.
    until grep -qs "Update installation completed successfully." "$launcher_log"; do sleep 0.2; done
    offer "$demo/relaunch.manifest"
    echo "run-demo: the server now offers ZEVO Launcher 1.0.1 to be installed at once (at the next deferred check)" >&2
  ) &
  watcher_pid=$!
fi

# The running launcher of the demo bundle other than the one started here.
relaunched_launcher() {
  local exe p
  exe=$(realpath "$app/$launcher_rel")
  for p in /proc/[0-9]*; do
    [[ "$(readlink "$p/exe" 2>/dev/null)" == "$exe" ]] && { echo "${p#/proc/}"; return 0; }
  done
  return 1
}

status=0
export ZEVO_APP_DIRS="$demo/apps" TMPDIR="$demo/tmp" ZEVO_POST_UPDATE_FILE="$demo/postUpdateArg.txt"
"$app/$launcher_rel" "$@" || status=$?

# A launcher update ends this launcher after it has installed the update and
# started the relauncher, which starts the new launcher in a session of its own
# once this one has ended: wait for that one too.
if [[ $status -eq 0 ]] && awk '/Installing ZEVO Launcher update/ { due = 1; ok = 0 }
                              due && /Update installation completed successfully./ { ok = 1 }
                              END { exit !ok }' "$launcher_log" 2>/dev/null; then
  for _ in $(seq 350); do relaunched_pid=$(relaunched_launcher) && break; sleep 0.1; done
  if [[ -n "$relaunched_pid" ]]; then
    echo "run-demo: the launcher relaunched itself (pid $relaunched_pid); Ctrl-C ends it" >&2
    while kill -0 "$relaunched_pid" 2>/dev/null; do sleep 0.5; done
    relaunched_pid=""
  else
    echo "run-demo: no relaunched launcher appeared; see the system log (relaunch)" >&2
    status=1
  fi
fi
exit "$status"
