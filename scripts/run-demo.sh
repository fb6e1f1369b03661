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
#                        one that must be installed now, so
#                        the deferred check quits the client, shows the message box
#                        and the progress window and downloads in front of the user,
#                        then starts the client again (installing itself is not
#                        built yet: the launcher logs that and changes nothing).
# The server's log is build/demo-updates/update-server.log; downloaded packages go
# to build/demo-updates/tmp/zevo-<uid>/.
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
make_package "$demo/packages/ZEVOLauncher-1.0.1.zip" $((1 << 20)) \
  Contents/Library/LoginItems/ZEVOLauncher.app/Contents/Resources/demo.image

if [[ "$updates" == later ]]; then
  cat >"$demo/updates.manifest" <<'M'
app          version=1.1.0 package=ZEVO-1.1.0.zip         installIn=60
launcher.OSX version=1.0.1 package=ZEVOLauncher-1.0.1.zip installIn=120
M
else
  echo "app version=1.1.0 package=ZEVO-1.1.0.zip installIn=20" >"$demo/updates.manifest"
  echo "app version=1.2.0 package=ZEVO-1.2.0.zip installIn=0" >"$demo/now.manifest"
fi

# 8 MB/s: the 24 MiB package takes about three seconds, long enough to watch.
build/tools/update-server/update-server --manifest "$demo/updates.manifest" --packages "$demo/packages" \
  --rate=8000000 >"$demo/server.address" 2>"$demo/update-server.log" &
server_pid=$!
watcher_pid=""
cleanup() {
  [[ -n "$watcher_pid" ]] && kill "$watcher_pid" 2>/dev/null
  kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -s "$demo/server.address" ]] && break; sleep 0.1; done
server=$(head -n1 "$demo/server.address")
[[ -n "$server" ]] || { echo "run-demo: the update server did not start:" >&2; cat "$demo/update-server.log" >&2; exit 1; }
sed -i "s/^server=.*/server=$server/" "$app/Contents/Resources/ZEVO.conf"
echo "run-demo: stand-in update server on $server ($updates); its log: $demo/update-server.log" >&2

if [[ "$updates" == now ]]; then
  # Once the check at start and the one after its background download have been
  # answered, offer the update that must be installed: the deferred check finds it.
  (
    until [[ $(grep -cs "GET /ext/updates.php" "$demo/update-server.log") -ge 2 ]]; do sleep 0.2; done
    cp "$demo/now.manifest" "$demo/updates.manifest.new" && mv "$demo/updates.manifest.new" "$demo/updates.manifest"
    echo "run-demo: the server now offers ZEVO 1.2.0, to be installed at once (at the deferred check)" >&2
  ) &
  watcher_pid=$!
fi

status=0
ZEVO_APP_DIRS="$demo/apps" TMPDIR="$demo/tmp" "$app/$launcher_rel" "$@" || status=$?
exit "$status"
