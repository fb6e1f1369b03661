#!/usr/bin/env bash
# Takes screenshots of the launcher's Qt front end, so anyone can look at the real
# thing: on a private X server (Xvfb) with a tray host (trayer), the launcher runs
# inside a copy of the demo bundle, starts the stand-in client and links with it;
# the script opens the tray menu, the organisation submenu and an organisation's
# members, the log window, (in a second run whose configuration makes the user
# uncertified) the orientation prompt, and (in a third run against the stand-in
# update server) the message box and progress window of a download in front of
# the user, and (in a fourth run, the StatusNotifier path) xfce4-panel's status
# tray on a D-Bus session of its own, started after the launcher as log-in may
# start it: the icon and the panel's own menu drawn from the exported menu,
# saving each as PNG.
#
#   bash scripts/screenshots.sh [OUTPUT_DIR]      (default: build/screenshots)
#
# Builds first if needed. Uses free ports, its own display and temporary
# directories, so it runs beside anything else; everything it starts is ended on
# exit. Not run by CI. Needs Xvfb, trayer, xdotool, xwininfo, ImageMagick,
# dbus-daemon and python3 (scripts/install-deps.sh installs them), and
# xfce4-panel, which only the screenshots need (installed here when missing).
#
# Files written:
#   01-tray.png             the screen with the tray icon, client linked
#   02-menu.png             the screen with the open status menu
#   03-N-NAME.png           the screen with the Nth submenu open (organisations,
#                           zevrooms, private-text, go-to, dnd-for, options)
#   03-N-NAME-menu.png      that submenu alone
#   03-1-organisations-members.png  an organisation's members
#   04-dnd-tray.png, 04-dnd-menu.png  do-not-disturb on for 30 minutes
#   06-menu-show-log.png    the menu with "Show Log" selected from the keyboard
#   07-log-window.png       the log window
#   08-orientation.png      the orientation prompt (uncertified user)
#   09-update-message.png   a client update that must be installed: the message box
#   10-progress.png, 10-progress-screen.png
#                           its download in front of the user, held half-way by a
#                           stalling stand-in update server
#   11-sni-tray.png, 11-sni-panel.png
#                           the StatusNotifier path: the icon in xfce4-panel,
#                           which started after the launcher
#   12-sni-menu.png         the panel's menu, drawn from the exported menu
#   13-N-sni-NAME.png       its submenus (organisations, zevrooms, private-text),
#                           names as typed ("Tom & Jerry", "jo_smith")
#   logs/                   the launchers' standard error and log files
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
out=${1:-build/screenshots}
mkdir -p "$out/logs"
out=$(cd "$out" && pwd)

say() { echo "screenshots: $*" >&2; }
die() { say "$*"; exit 1; }

for tool in Xvfb trayer xdotool xwininfo import convert python3 dbus-daemon; do
  command -v "$tool" >/dev/null || { bash scripts/install-deps.sh; break; }
done
# The StatusNotifier host, which only the screenshots need.
if ! command -v xfce4-panel >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  say "installing xfce4-panel"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends xfce4-panel >/dev/null
fi

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" >/dev/null || die "build failed"
bundle="$repo/build/ZEVO.app"
launcher_rel="Contents/Library/LoginItems/ZEVOLauncher.app/Contents"
[ -x "$bundle/$launcher_rel/MacOS/ZEVOLauncher" ] || die "no staged launcher in $bundle"

work=$(mktemp -d "${TMPDIR:-/tmp}/zevo-screenshots.XXXXXX")
xvfb_pid="" trayer_pid="" http_pid="" update_pid="" launcher_pid="" launcher_app="" panel_pid="" bus_pid=""

# Ends one launcher normally (SIGTERM), then any client of its bundle copy that is
# still running (found by its executable's path inside that copy).
stop_launcher() {
  [ -n "$launcher_pid" ] || return 0
  kill -TERM "$launcher_pid" 2>/dev/null || true
  for _ in $(seq 60); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.2; done
  kill -KILL "$launcher_pid" 2>/dev/null || true
  wait "$launcher_pid" 2>/dev/null || true
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in "$launcher_app"/*) kill -TERM "${p#/proc/}" 2>/dev/null || true ;; esac
  done
  launcher_pid=""
}

cleanup() {
  set +e
  stop_launcher
  for pid in "$panel_pid" "$update_pid" "$http_pid" "$trayer_pid"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$bus_pid" ] && kill -TERM "$bus_pid" 2>/dev/null  # forked: not our child
  for pid in "$xvfb_pid"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND every 0.1 s
  local limit=$(( $1 * 10 )) what=$2 i
  shift 2
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  say "timed out waiting for $what (logs in $out/logs)"
  return 1
}
must() { wait_for "$@" || exit 1; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# --- X server and tray host --------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
must 10 "Xvfb" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS  # the Qt icon is to embed in trayer
say "X server on $DISPLAY"

trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
  --SetPartialStrut true --transparent false >"$work/trayer.log" 2>&1 &
trayer_pid=$!
must 10 "the tray host" sh -c 'xdotool search --classname "^panel$" >/dev/null 2>&1'

# --- the organisation directory, on a local HTTP server --------------------
cat >"$work/directory.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<directory>
  <org name="R&amp;D Lab">
    <user name="Tom &amp; Jerry"/>
    <user name="Ada"/>
    <user name="&lt;b&gt;Bold&lt;/b&gt; Bea"/>
  </org>
  <org name="Initech">
    <user name="Peter"/>
    <user name="Milton"/>
  </org>
</directory>
XML
python3 - "$work/directory.xml" "$work/http.port" <<'PY' >"$work/http.log" 2>&1 &
import http.server, os, sys
body = open(sys.argv[1], "rb").read()
class Directory(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/ext/Hn4KwPz8TqLm2VbRx6Yd.php":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.HTTPServer(("127.0.0.1", 0), Directory)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_port))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
http_pid=$!
must 10 "the directory server" test -s "$work/http.port"
web_host="127.0.0.1:$(cat "$work/http.port")"

# --- one launcher run --------------------------------------------------------
# start_launcher NAME [ZEVROOM [SERVER]]: copies the demo bundle to its own
# application directory (optionally with another zevroom or update server in
# ZEVO.conf) and starts its launcher.
start_launcher() {
  local name=$1 zevroom=${2:-} server=${3:-}
  local apps="$work/$name/apps"
  mkdir -p "$apps" "$work/$name/config" "$work/$name/run" "$work/$name/tmp"
  chmod 700 "$work/$name/run"
  cp -a "$bundle" "$apps/"
  launcher_app="$apps/ZEVO.app"
  [ -n "$zevroom" ] && sed -i "s/^zevroom=.*/zevroom=$zevroom/" "$launcher_app/Contents/Resources/ZEVO.conf"
  [ -n "$server" ] && sed -i "s/^server=.*/server=$server/" "$launcher_app/Contents/Resources/ZEVO.conf"
  launcher_err="$out/logs/$name-launcher.err"
  launcher_log="$launcher_app/$launcher_rel/Resources/zevo.log"
  env ZEVO_UI=qt \
    ZEVO_LINK_PORT="$(free_port)" ZEVO_WEB_HOST="$web_host" ZEVO_HELP_HOST="$web_host" \
    ZEVO_APP_DIRS="$apps" ZEVO_POST_UPDATE_FILE="$work/$name/postUpdateArg.txt" \
    XDG_RUNTIME_DIR="$work/$name/run" XDG_CONFIG_HOME="$work/$name/config" TMPDIR="$work/$name/tmp" \
    ZEVO_SIM_LOG="$work/$name/client-sim.log" \
    ZEVO_SIM_ORGS='Demo Org#Active|R&D Lab|Acme|Initech' \
    ZEVO_SIM_USERS='Ada#Available|Bob#Away|Cy#In the Lobby|Dee#Busy, Idle|Tom & Jerry#Available|jo_smith#Available|guest' \
    "$launcher_app/$launcher_rel/MacOS/ZEVOLauncher" -nonag >"$work/$name/launcher.out" 2>"$launcher_err" &
  launcher_pid=$!
}

save_logs() {
  [ -f "$launcher_log" ] && cp "$launcher_log" "$out/logs/$1-zevo.log"
  [ -f "$work/$1/client-sim.log" ] && cp "$work/$1/client-sim.log" "$out/logs/$1-client-sim.log"
  return 0
}

linked() { grep -qs "Established connection to ZEVO" "$launcher_err" "$launcher_log"; }
log_lines() { [ -f "$launcher_log" ] && wc -l <"$launcher_log" || echo 0; }
answered_since() {  # answered_since N: the users answer came after line N of the log
  tail -n +"$(( $1 + 1 ))" "$launcher_log" 2>/dev/null | grep -q "Processing line: #INFO|users"
}

shot() { import -window root "$out/$1"; say "saved $out/$1"; }
crop() {  # crop SOURCE DEST WINDOW
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$3")"
  convert "$out/$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$2"
  say "saved $out/$2"
}

# Visible top-level windows of the launcher bigger than an icon, one id a line
# (of the program named by $menu_class when set: the panel's menus).
launcher_windows() {
  local id X Y WIDTH HEIGHT SCREEN WINDOW
  for id in $(xdotool search --onlyvisible --classname "^${menu_class:-ZEVOLauncher}\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    [ "$WIDTH" -gt 40 ] && [ "$HEIGHT" -gt 40 ] && echo "$id"
  done
  return 0
}
new_window() {  # new_window "KNOWN IDS": prints the first visible window not among them
  local id
  for id in $(launcher_windows); do
    case " $1 " in *" $id "*) ;; *) echo "$id"; return 0 ;; esac
  done
  return 1
}

# hover_until_submenu WINDOW "KNOWN IDS": moves the pointer down WINDOW's rows
# until a new menu opens (the first entry with a submenu) and prints its id.
hover_until_submenu() {
  local X Y WIDTH HEIGHT SCREEN WINDOW y id
  eval "$(xdotool getwindowgeometry --shell "$1")"
  for ((y = Y + 4; y < Y + HEIGHT - 2; y += 6)); do
    xdotool mousemove $(( X + WIDTH / 3 )) "$y"
    sleep 0.35
    if id=$(new_window "$2"); then echo "$id"; return 0; fi
  done
  return 1
}

# ============================================================================
# Run 1: a certified user; the menu, its submenus and the log window.
start_launcher main
must 30 "the link to the stand-in client" linked
say "linked with the stand-in client"

# The tray icon: the launcher's window embedded in the tray host.
panel=$(xdotool search --classname '^panel$' | head -n1)
icon_geometry() {
  xwininfo -id "$panel" -tree | awk '/"ZEVOLauncher": \("ZEVOLauncher"/ { print $(NF-1), $NF; exit }'
}
must 10 "the tray icon in the tray host" sh -c "xwininfo -id $panel -tree | grep -q '\"ZEVOLauncher\": (\"ZEVOLauncher\"'"
read -r size pos <<<"$(icon_geometry)"
icon_w=${size%%x*}; icon_h=${size#*x}; icon_h=${icon_h%%+*}
pos=${pos#+}; icon_x=$(( ${pos%%+*} + icon_w / 2 )); icon_y=$(( ${pos#*+} + icon_h / 2 ))
sleep 0.5
shot 01-tray.png

# Open the menu as a user would (a click on the icon) and wait for the answers.
known=$(launcher_windows | tr '\n' ' ')
before=$(log_lines)
xdotool mousemove "$icon_x" "$icon_y" click 1
must 10 "the status menu" new_window "$known" >/dev/null
menu=$(new_window "$known")
must 10 "the client's answers" answered_since "$before"
sleep 1  # the directory fetch and the next render
new_window "$known" >/dev/null || die "the status menu closed by itself"
shot 02-menu.png

# Every submenu of the status menu, in order, by moving the pointer down its rows:
# the organisations first (with an organisation's members), then the zevrooms,
# both user lists, the do-not-disturb durations and the options. A submenu is
# known by where it shows (Qt may give a menu shown again a new window).
names=(organisations zevrooms private-text go-to dnd-for options)
where() { local X Y WIDTH HEIGHT SCREEN WINDOW; eval "$(xdotool getwindowgeometry --shell "$1")"; echo "${X}x${Y}x${WIDTH}x${HEIGHT}"; }
menu_where=$(where "$menu")
seen="" n=0 dnd_y=""
eval "$(xdotool getwindowgeometry --shell "$menu")"
menu_x=$X menu_y=$Y menu_w=$WIDTH menu_h=$HEIGHT
for ((y = menu_y + 4; y < menu_y + menu_h - 2; y += 6)); do
  xdotool mousemove $(( menu_x + menu_w / 3 )) "$y"
  sleep 0.3
  # A submenu left open stays so a little longer (Qt's sloppy submenus): wait
  # until it closes or the next one opens.
  for _ in $(seq 15); do
    open_now=""
    fresh=0 stale=0
    for id in $(launcher_windows); do
      w=$(where "$id" 2>/dev/null) || continue
      [ "$w" = "$menu_where" ] && continue
      open_now="$open_now $id=$w"
      case " $seen " in *" $w "*) stale=1 ;; *) fresh=1 ;; esac
    done
    [ "$fresh" = 1 ] || [ "$stale" = 0 ] && break
    sleep 0.1
  done
  for pair in $open_now; do
    id=${pair%%=*} w=${pair#*=}
    case " $seen " in *" $w "*) continue ;; esac
    seen="$seen $w"
    name=${names[$n]:-submenu-$n}
    n=$((n + 1))
    sleep 0.2
    shot "03-$n-$name.png"
    crop "03-$n-$name.png" "03-$n-$name-menu.png" "$id"
    [ "$name" = dnd-for ] && dnd_y=$y dnd_where=$w
    if [ "$name" = organisations ]; then
      # An organisation with members: the first organisation entry with a submenu.
      if members=$(hover_until_submenu "$id" "$(launcher_windows | tr '\n' ' ')"); then
        sleep 0.2
        shot "03-$n-$name-members.png"
        seen="$seen $(where "$members")"
        xdotool key Escape  # the members' menu holds the pointer: close it
        sleep 0.3
      else
        say "no organisation with members opened"
      fi
      xdotool key Escape  # and the organisations, back to the status menu
      sleep 0.3
    fi
  done
done
[ "$n" -gt 0 ] || say "no submenu opened"

# Do-not-disturb for 30 minutes (the first duration), then the menu again: the
# entry is checked and titled with the time left, and the icon changes.
if [ -n "$dnd_y" ]; then
  xdotool mousemove $(( menu_x + menu_w / 3 )) "$dnd_y"
  IFS=x read -r dx dy dw dh <<<"$dnd_where"
  for _ in $(seq 20); do  # until the durations show again
    for id in $(launcher_windows); do [ "$(where "$id")" = "$dnd_where" ] && break 2; done
    sleep 0.1
  done
  xdotool mousemove $(( dx + dw / 2 )) "$dnd_y" mousemove $(( dx + dw / 2 )) $(( dy + 11 ))
  sleep 0.4
  xdotool click 1
  sleep 0.8
  shot 04-dnd-tray.png
  known=$(launcher_windows | tr '\n' ' ')
  before=$(log_lines)
  xdotool mousemove "$icon_x" "$icon_y" click 1
  must 10 "the status menu" new_window "$known" >/dev/null
  wait_for 10 "the client's answers" answered_since "$before" || true
  sleep 1
  shot 04-dnd-menu.png
fi

# The log window, chosen from the menu by keyboard: close the menus, open the
# menu again, step up from the bottom ("Exit", "Restart ZEVO", "Help", "About
# ZEVO", "Show Log"), look, and choose.
xdotool key Escape Escape Escape
sleep 0.5
known=$(launcher_windows | tr '\n' ' ')
xdotool mousemove "$icon_x" "$icon_y" click 1
must 10 "the status menu" new_window "$known" >/dev/null
menu=$(new_window "$known")
xdotool mousemove 200 500
sleep 1
xdotool key Up Up Up Up Up
sleep 0.4
shot 06-menu-show-log.png
known="$known $menu"
xdotool key Return
if wait_for 10 "the log window" sh -c 'xdotool search --onlyvisible --name "^ZEVO Launcher Log$" >/dev/null 2>&1'; then
  sleep 0.8
  shot 07-log-window-screen.png
  crop 07-log-window-screen.png 07-log-window.png "$(xdotool search --onlyvisible --name '^ZEVO Launcher Log$' | head -n1)"
  rm -f "$out/07-log-window-screen.png"
fi
save_logs main
stop_launcher

# ============================================================================
# Run 2: an uncertified user (zevroom "ZEVO Orientation"): the orientation prompt.
start_launcher orientation "ZEVO Orientation"
if wait_for 30 "the orientation prompt" sh -c 'xdotool search --onlyvisible --name "^ZEVO Orientation$" >/dev/null 2>&1'; then
  sleep 0.8
  shot 08-orientation-screen.png
  crop 08-orientation-screen.png 08-orientation.png "$(xdotool search --onlyvisible --name '^ZEVO Orientation$' | head -n1)"
  rm -f "$out/08-orientation-screen.png"
fi
save_logs orientation
stop_launcher

# ============================================================================
# Run 3: a client update that must be installed now, from the stand-in update
# server, which stalls the package half-way so the progress window stays up.
updates="$work/updates"
mkdir -p "$updates/packages"
python3 - "$updates/packages/ZEVO-9.0.0.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    z.writestr("ZEVO-V9.0.0.image", os.urandom(4 << 20))
PY
echo "app version=9.0.0 package=ZEVO-9.0.0.zip installIn=0" >"$updates/updates.manifest"
half=$(( $(stat -c %s "$updates/packages/ZEVO-9.0.0.zip") / 2 ))
"$repo/build/tools/update-server/update-server" --manifest "$updates/updates.manifest" \
  --packages "$updates/packages" --stall-after="$half" >"$updates/address" 2>"$out/logs/update-server.log" &
update_pid=$!
must 10 "the update server" test -s "$updates/address"
start_launcher update "" "$(head -n1 "$updates/address")"
if wait_for 30 "the update message box" sh -c 'xdotool search --onlyvisible --name "^ZEVO$" >/dev/null 2>&1'; then
  sleep 0.8
  box=$(xdotool search --onlyvisible --name '^ZEVO$' | head -n1)
  shot 09-update-message-screen.png
  crop 09-update-message-screen.png 09-update-message.png "$box"
  rm -f "$out/09-update-message-screen.png"
  xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
  if wait_for 30 "the progress window" sh -c 'xdotool search --onlyvisible --name "^ZEVO Update$" >/dev/null 2>&1'; then
    wait_for 10 "the stalled download" grep -q "stalling after" "$out/logs/update-server.log" || true
    sleep 1.5
    shot 10-progress-screen.png
    crop 10-progress-screen.png 10-progress.png "$(xdotool search --onlyvisible --name '^ZEVO Update$' | head -n1)"
  fi
fi
save_logs update
stop_launcher

# ============================================================================
# Run 4: the StatusNotifier path. The launcher starts first, on a D-Bus session
# of its own with no tray (the X tray host is stopped), as log-in may start it;
# then xfce4-panel with its status tray, which hosts StatusNotifier items: the
# launcher registers its item once the panel's watcher appears, and the panel
# draws the icon and, from the exported menu, the menu.
kill -TERM "$trayer_pid" 2>/dev/null && wait "$trayer_pid" 2>/dev/null || true
trayer_pid=""
xfce="$work/xfce"
mkdir -p "$xfce/config/xfce4/xfconf/xfce-perchannel-xml" "$xfce/cache"
cat >"$xfce/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="48"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="icon-size" type="int" value="32"/>
    </property>
  </property>
</channel>
XML
# The panel's settings service (xfconfd) is started by the bus, with its settings.
xfce_env=(XDG_CONFIG_HOME="$xfce/config" XDG_CACHE_HOME="$xfce/cache" NO_AT_BRIDGE=1 GTK_A11Y=none)
env "${xfce_env[@]}" dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$xfce/bus" \
  || die "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$xfce/bus")
bus_pid=$(sed -n 2p "$xfce/bus")
start_launcher sni
must 30 "the launcher without a tray" grep -qs "No system tray is available" "$launcher_log"
must 30 "the link to the stand-in client" linked
env "${xfce_env[@]}" xfce4-panel --disable-wm-check >"$out/logs/xfce4-panel.log" 2>&1 &
panel_pid=$!
must 30 "the icon on the panel that came later" grep -qs "A system tray is now available" "$launcher_log"
say "the launcher's item is on xfce4-panel"
xpanel=""
must 20 "the panel" sh -c 'xdotool search --onlyvisible --classname "^xfce4-panel$" >/dev/null 2>&1'
for id in $(xdotool search --onlyvisible --classname '^xfce4-panel$'); do
  eval "$(xdotool getwindowgeometry --shell "$id")"
  [ "$WIDTH" -gt 100 ] && xpanel=$id && break
done
[ -n "$xpanel" ] || die "no panel window"
# The status tray is the panel's only plugin: its window holds the icon.
tray_geometry() {
  xwininfo -id "$xpanel" -tree | awk '/"wrapper-2.0": \("wrapper-2.0"/ { print $(NF-1), $NF; exit }'
}
must 10 "the panel's status tray" sh -c "xwininfo -id $xpanel -tree | grep -q '\"wrapper-2.0\": (\"wrapper-2.0\"'"
sleep 1.5
read -r size pos <<<"$(tray_geometry)"
tray_w=${size%%x*}; tray_h=${size#*x}; tray_h=${tray_h%%+*}
pos=${pos#+}; icon_x=$(( ${pos%%+*} + tray_w / 2 )); icon_y=$(( ${pos#*+} + tray_h / 2 ))
shot 11-sni-tray.png
crop 11-sni-tray.png 11-sni-panel.png "$xpanel"

menu_class=wrapper-2.0
known=$(launcher_windows | tr '\n' ' ')
before=$(log_lines)
xdotool mousemove "$icon_x" "$icon_y" click 1
must 10 "the panel's menu" new_window "$known" >/dev/null
menu=$(new_window "$known")
must 10 "the client's answers" answered_since "$before"
sleep 1.5  # the directory fetch, and the panel reading the new layout
shot 12-sni-menu.png
# The first three submenus (organisations, zevrooms, private text), each once.
eval "$(xdotool getwindowgeometry --shell "$menu")"
menu_x=$X menu_y=$Y menu_w=$WIDTH menu_h=$HEIGHT menu_where=$(where "$menu")
names=(organisations zevrooms private-text)
seen="" n=0
for ((y = menu_y + 4; y < menu_y + menu_h - 2 && n < ${#names[@]}; y += 8)); do
  xdotool mousemove $(( menu_x + menu_w / 3 )) "$y"
  sleep 0.5
  for id in $(launcher_windows); do
    w=$(where "$id" 2>/dev/null) || continue
    [ "$w" = "$menu_where" ] && continue
    case " $seen " in *" $w "*) continue ;; esac
    seen="$seen $w"
    n=$((n + 1))
    shot "13-$n-sni-${names[$((n - 1))]}.png"
    break
  done
done
[ "$n" -gt 0 ] || say "no submenu of the panel's menu opened"
xdotool key Escape Escape
menu_class=""
save_logs sni
stop_launcher

say "done: $out"
