#!/usr/bin/env bash
# Installs the distributable archive in a private HOME (its own XDG directories,
# no desktop environment, no display) and checks what install.sh does.
#
#   install_test.sh CASE ARCHIVE
#
# Each case is a function case_<name> below, run in a fresh HOME with the archive
# unpacked beside it. Exit 0: passed; 77: skipped; anything else: failed.
set -euo pipefail

case_name=${1:?case}
archive=${2:?archive}
[[ -f $archive ]] || { echo "no archive at $archive"; exit 1; }
build_dir=$(cd "$(dirname -- "$archive")" && pwd -P)

CLIENT_ID=example.zevo.ZEVO
LAUNCHER_ID=$CLIENT_ID.launcher
MIME_TYPE=application/x-zevo-zbl
LAUNCHER_EXE=Contents/Library/LoginItems/ZEVOLauncher.app/Contents/MacOS/ZEVOLauncher

work=$(mktemp -d "${TMPDIR:-/tmp}/zevo-install-test.XXXXXX")
background=()
cleanup() {
  local pid
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in $(bundle_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf -- "$work"
}
trap cleanup EXIT
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$work/run"
export XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION XDG_MENU_PREFIX KDE_FULL_SESSION \
  KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID DISPLAY WAYLAND_DISPLAY \
  DBUS_SESSION_BUS_ADDRESS ZEVO_APP_DIRS
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$work/unpacked"
tar -C "$work/unpacked" -xzf "$archive"
installer="$work/unpacked/ZEVO/install.sh"
prefix="$HOME/Applications"
out="$work/out"

fail() {
  echo "FAIL ($case_name): $*"
  if [[ -s $out ]]; then
    echo "--- install.sh said:"
    cat "$out"
  fi
  if other_clients_running; then
    echo "--- a client of another bundle with the identifier $CLIENT_ID was running, which the launcher takes for its own"
  fi
  exit 1
}
expect_file() { [[ -e $1 || -L $1 ]] || fail "missing: $1"; }
expect_no_file() { [[ ! -e $1 && ! -L $1 ]] || fail "still there: $1"; }
expect_said() { grep -qF -- "$1" "$out" || fail "install.sh did not say: $1"; }
expect_equal() { [[ $1 == "$2" ]] || fail "$3: got '$1', expected '$2'"; }

# Runs install.sh with --prefix (this runs as root in CI) and the given arguments;
# its output goes to $out. Fails the case unless it succeeds.
zevo_install() {
  "$installer" --prefix "$prefix" "$@" >"$out" 2>&1 || fail "install.sh $* exited with $?"
}
# The same, expecting install.sh to fail.
zevo_install_fails() {
  if "$installer" --prefix "$prefix" "$@" >"$out" 2>&1; then fail "install.sh $* succeeded"; fi
}

listing() { (cd "$HOME" && find . -mindepth 1 | LC_ALL=C sort); }
expect_listing() {
  diff <(printf '%s\n' "$1") <(listing) >"$work/listing.diff" || fail "HOME is not as expected: $2
$(cat "$work/listing.diff")"
}

entry_value() { sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$2=//p}" "$1"; }
validate_entries() {
  local e
  for e in "$XDG_DATA_HOME/applications/$CLIENT_ID.desktop" "$XDG_DATA_HOME/applications/$LAUNCHER_ID.desktop"; do
    expect_file "$e"
    desktop-file-validate "$e" >"$work/validate" 2>&1 || fail "desktop-file-validate $e: $(cat "$work/validate")"
  done
}

# Everything an install writes, for the bundle at $prefix/ZEVO.app.
check_installed() {
  local bundle="$prefix/ZEVO.app"
  expect_file "$bundle/$LAUNCHER_EXE"
  expect_file "$bundle/Contents/Frameworks/libZEVOLib.so.1"
  expect_file "$bundle/Contents/PlugIns/VWebcamPlugin.so"
  expect_equal "$(readlink "$bundle/Contents/PlugIns/so.VWebcamPlugin")" VWebcamPlugin.so "so.VWebcamPlugin"
  expect_file "$bundle/Contents/Resources/install.sh"
  [[ -z $(find "$prefix" -maxdepth 1 -name '.ZEVO.app.*') ]] || fail "temporary copies left in $prefix"
  validate_entries
  local apps="$XDG_DATA_HOME/applications"
  expect_equal "$(entry_value "$apps/$LAUNCHER_ID.desktop" MimeType)" "$MIME_TYPE;" "MimeType of the launcher's entry"
  printf 'a link\n' >"$work/Team Meeting.zbl"
  printf 'a link\n' >"$work/SHOUTING.ZBL"
  expect_equal "$(xdg-mime query filetype "$work/Team Meeting.zbl")" "$MIME_TYPE" "type of a zbl file"
  expect_equal "$(xdg-mime query filetype "$work/SHOUTING.ZBL")" "$MIME_TYPE" "type of a ZBL file"
  expect_equal "$(xdg-mime query default "$MIME_TYPE")" "$LAUNCHER_ID.desktop" "default for zbl files"
  local size name
  for size in 16 32 256; do
    for name in "apps/$CLIENT_ID" "mimetypes/application-x-zevo-zbl"; do
      local png="$XDG_DATA_HOME/icons/hicolor/${size}x$size/$name.png"
      expect_file "$png"
      file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a $size px PNG"
    done
  done
  expect_file "$XDG_DATA_HOME/icons/hicolor/scalable/apps/$CLIENT_ID.svg"
  expect_file "$XDG_DATA_HOME/icons/hicolor/scalable/mimetypes/application-x-zevo-zbl.svg"
}

# ---- a running ZEVO: the installed launcher (headless: there is no display) and
# the stand-in client of the bundle, on a free link port, recording what it is
# started with and every line it receives.

# The processes whose program lies in the installed bundle (with $1, only those
# whose program is the file $1 inside it).
bundle_pids() {
  local real d exe
  real=$(cd -- "$prefix/ZEVO.app" 2>/dev/null && pwd -P) || return 0
  for d in /proc/[0-9]*; do
    exe=$(readlink "$d/exe" 2>/dev/null) || continue
    if [[ $exe == "$real"/* && ( -z ${1:-} || $exe == "$real/$1" ) ]]; then printf '%s\n' "${d#/proc/}"; fi
  done
}
# The launcher takes every client with its bundle identifier for its own; one
# running for this user outside this test (another test run, a real client) would
# be quit by these cases, so they wait a while for it to end and are skipped if
# it does not.
other_clients_running() {
  local d exe contents
  for d in /proc/[0-9]*; do
    exe=$(readlink "$d/exe" 2>/dev/null) || continue
    [[ $exe == */Contents/MacOS/* && $exe != "$work"/* ]] || continue
    contents=${exe%/MacOS/*}
    grep -qF "<string>$CLIENT_ID</string>" "$contents/Info.plist" 2>/dev/null && return 0
  done
  return 1
}
no_other_clients() { ! other_clients_running; }
use_private_client() {
  if ! wait_until no_other_clients; then
    echo "skipped: a client with the identifier $CLIENT_ID is running for this user"
    exit 77
  fi
  [[ $work != *[[:space:]]* ]] || { echo "skipped: the temporary directory holds a blank"; exit 77; }
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  export ZEVO_LINK_PORT=$port ZEVO_UI=headless ZEVO_WEB_HOST=127.0.0.1:1
  export ZEVO_POST_UPDATE_FILE="$work/postUpdateArg.txt"
  export ZEVO_SIM_LOG="$work/received" ZEVO_SIM_ARGS_FILE="$work/args" ZEVO_SIM_QUIT_DELAY_MS=0
}
wait_until() {
  local i
  for ((i = 0; i < 300; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
received_at_least() { [[ $(grep -cxF -- "$1" "$work/received" 2>/dev/null || true) -ge $2 ]]; }
# Waits until the client has received the line $1 ($2 times, default once).
client_received() { wait_until received_at_least "$1" "${2:-1}"; }
# The arguments the client was started with, one a line (waits for them).
client_args() {
  wait_until test -s "$work/args" || return 0
  tr '\0' '\n' <"$work/args"
}
no_bundle_pids() { [[ -z $(bundle_pids) ]]; }
# xdg-open as a desktop without a desktop environment runs it: it looks at the
# desktop entries only when it sees a display, and then runs the entry's command
# itself and waits for it. The launcher does not look at WAYLAND_DISPLAY once
# ZEVO_UI=headless is set.
desktop_open() { WAYLAND_DISPLAY=zevo-test-no-display timeout "${open_timeout:-60}" xdg-open "$@"; }
said_in() { grep -qF -- "$2" "$1" 2>/dev/null; }
# The command of the launcher entry's desktop action $1, run as the desktop runs it
# (the test's paths hold no blanks, so the words split as the entry has them).
run_action() {
  local cmd
  cmd=$(sed -n "/^\[Desktop Action $1\]/,/^\[/{s/^Exec=//p}" "$XDG_DATA_HOME/applications/$LAUNCHER_ID.desktop")
  [[ -n $cmd ]] || fail "no desktop action $1"
  # shellcheck disable=SC2086
  $cmd >"$work/action-$1.out" 2>&1 || fail "the action $1 exited with $?: $(cat "$work/action-$1.out")"
}

# ---- cases

# The archive's layout: one top folder ZEVO with the bundle and the script; the
# native parts at their places; nothing a run or the build tree leaves behind.
case_layout() {
  local listing
  listing=$(tar -tzf "$archive")
  ! grep -qv '^ZEVO/' <<<"$listing" || fail "entries outside ZEVO/"
  local root="$work/unpacked/ZEVO" bundle="$work/unpacked/ZEVO/ZEVO.app"
  [[ -x $root/install.sh ]] || fail "install.sh is not executable"
  [[ $(find "$root" -mindepth 1 -maxdepth 1 | LC_ALL=C sort) == "$root/ZEVO.app"$'\n'"$root/install.sh" ]] ||
    fail "ZEVO/ holds more than ZEVO.app and install.sh"
  local f
  for f in Contents/Info.plist Contents/MacOS/ZEVO Contents/Resources/ZEVO.conf "$LAUNCHER_EXE" \
      Contents/Frameworks/libZEVOLib.so.1.0.0 Contents/Frameworks/include/zevolib/zevolib.h \
      Contents/Frameworks/pkgconfig/libZEVOLib.pc Contents/PlugIns/VWebcamPlugin.so \
      "Contents/Resources/icons/hicolor/256x256/apps/$CLIENT_ID.png"; do
    expect_file "$bundle/$f"
  done
  expect_equal "$(readlink "$bundle/Contents/Frameworks/libZEVOLib.so.1")" libZEVOLib.so.1.0.0 "libZEVOLib.so.1"
  expect_equal "$(readlink "$bundle/Contents/Frameworks/libZEVOLib.so")" libZEVOLib.so.1 "libZEVOLib.so"
  expect_equal "$(readlink "$bundle/Contents/PlugIns/so.VWebcamPlugin")" VWebcamPlugin.so "so.VWebcamPlugin"
  ! grep -qE '\.log$|/core\.[0-9]+$' <<<"$listing" || fail "logs or core files in the archive"
  ! grep -rIlF -- "$build_dir" "$root" >"$work/found" || fail "files naming the build tree: $(cat "$work/found")"
  ! grep -q '^ZEVO_SIM_LOG=' "$bundle/Contents/MacOS/client-sim.conf" || fail "the client's settings name a log file"
  ! grep -n '@[A-Z_]*@' "$root/install.sh" || fail "install.sh has words left to fill in"
  grep -q '^libplist-2.0.so.3 libplist3$' "$root/install.sh" || fail "install.sh has no package for libplist-2.0.so.3"
  [[ -z $(tar -tvzf "$archive" | awk '$2 != "0/0"') ]] || fail "entries not owned by 0/0"
}

# An install: the bundle, both entries, the file type and its default, the icons;
# a program built with the installed bundle's pkg-config file runs against it.
case_install() {
  local before
  before=$(listing)
  zevo_install --no-start
  expect_said "Shared libraries: all present"
  expect_said "Copied ZEVO.app to $prefix/ZEVO.app"
  expect_said "Made $LAUNCHER_ID.desktop the default application for $MIME_TYPE"
  check_installed
  local launcher="$prefix/ZEVO.app/$LAUNCHER_EXE" apps="$XDG_DATA_HOME/applications"
  expect_equal "$(entry_value "$apps/$LAUNCHER_ID.desktop" Exec)" "$launcher --open-file %f" "the launcher's Exec"
  expect_equal "$(entry_value "$apps/$CLIENT_ID.desktop" Exec)" "$launcher --action open-zevo" "the client entry's Exec"
  expect_equal "$(entry_value "$apps/$LAUNCHER_ID.desktop" NoDisplay)" true "NoDisplay of the launcher's entry"
  local action
  for action in open-zevo show-log restart-zevo exit; do
    grep -qxF "Exec=$launcher --action $action" "$apps/$LAUNCHER_ID.desktop" || fail "no action $action"
    grep -qxF "Exec=$launcher --action $action" "$apps/$CLIENT_ID.desktop" || fail "no action $action in the menu entry"
  done
  [[ -z $(pgrep -f -- "$prefix/ZEVO.app" || true) ]] || fail "something started with --no-start"

  # pkg-config of the installed bundle: a C program reads the bundle's ZEVO.conf.
  export PKG_CONFIG_PATH="$prefix/ZEVO.app/Contents/Frameworks/pkgconfig"
  local libdir
  libdir=$(pkg-config --variable=libdir libZEVOLib)
  [[ $(cd "$libdir" && pwd -P) == "$(cd "$prefix/ZEVO.app/Contents/Frameworks" && pwd -P)" ]] ||
    fail "pkg-config's libdir is $libdir"
  cat >"$work/probe.c" <<'EOF'
#include <stdio.h>
#include <zevolib/zevolib.h>
int main(int argc, char **argv) {
  char value[100];
  if (argc != 2 || GetPrivateProfileString("Launch", "organization", "", value, sizeof value, argv[1]) <= 0) return 1;
  puts(value);
  return 0;
}
EOF
  # shellcheck disable=SC2046,SC2086
  "${ZEVO_TEST_CC:-cc}" ${ZEVO_TEST_CFLAGS:-} -o "$work/probe" "$work/probe.c" $(pkg-config --cflags --libs libZEVOLib) \
    -Wl,-rpath,"$libdir" || fail "cannot build against the installed libZEVOLib"
  expect_equal "$("$work/probe" "$prefix/ZEVO.app/Contents/Resources/ZEVO.conf")" "Demo Organisation" "probe"

  # Installing is also what the desktop sees: every new name in HOME is one of ours.
  local added
  added=$(comm -13 <(printf '%s\n' "$before") <(listing) | grep -vE '^\./(Applications|\.local/share/(applications|mime|icons))(/|$)|^\./\.config/mimeapps\.list$' || true)
  [[ -z $added ]] || fail "install wrote elsewhere: $added"
}

# A prefix with a space, quotes, "$", "%" and parentheses: the entries quote and
# escape the path as desktop entries must.
case_odd_prefix() {
  prefix="$HOME/My Apps/100% \"ZEVO\" \$x (test)"
  zevo_install --no-start
  validate_entries
  local apps="$XDG_DATA_HOME/applications"
  local quoted="\"$HOME/My Apps/100%% \\\\\"ZEVO\\\\\" \\\\\$x (test)/ZEVO.app/$LAUNCHER_EXE\""
  expect_equal "$(entry_value "$apps/$LAUNCHER_ID.desktop" Exec)" "$quoted --open-file %f" "the launcher's Exec"
  expect_equal "$(entry_value "$apps/$CLIENT_ID.desktop" Exec)" "$quoted --action open-zevo" "the client entry's Exec"
  grep -qxF "Exec=$quoted --action exit" "$apps/$LAUNCHER_ID.desktop" || fail "the exit action"
  expect_equal "$(entry_value "$apps/$CLIENT_ID.desktop" TryExec)" "$prefix/ZEVO.app/$LAUNCHER_EXE" "TryExec"
  zevo_install --uninstall
  expect_no_file "$prefix/ZEVO.app"
  expect_no_file "$apps/$LAUNCHER_ID.desktop"
}

# Reinstalling keeps ZEVO.conf; a reinstall that fails half-way leaves the installed
# bundle as it was; settings saved at uninstall come back with the next install.
case_reinstall() {
  local conf="$prefix/ZEVO.app/Contents/Resources/ZEVO.conf"
  zevo_install --no-start
  sed -i 's/^organization=.*/organization=Changed Org/' "$conf"
  touch "$prefix/ZEVO.app/Contents/Resources/from-the-old-copy"
  zevo_install --no-start
  expect_said "Kept your settings"
  expect_said "Replaced the older copy at $prefix/ZEVO.app"
  grep -qx 'organization=Changed Org' "$conf" || fail "reinstalling lost the setting"
  expect_no_file "$prefix/ZEVO.app/Contents/Resources/from-the-old-copy"
  check_installed

  # A copy that fails: cp fails whenever it copies a directory.
  mkdir -p "$work/bin"
  # shellcheck disable=SC2016
  printf '#!/bin/sh\nfor a; do case $a in -R) echo "cp: disk full" >&2; exit 1;; esac; done\nexec /bin/cp "$@"\n' >"$work/bin/cp"
  chmod +x "$work/bin/cp"
  touch "$prefix/ZEVO.app/Contents/Resources/from-the-old-copy"
  PATH="$work/bin:$PATH" zevo_install_fails --no-start
  grep -qx 'organization=Changed Org' "$conf" || fail "a failed reinstall lost the setting"
  expect_file "$prefix/ZEVO.app/Contents/Resources/from-the-old-copy"
  expect_file "$prefix/ZEVO.app/$LAUNCHER_EXE"
  [[ -z $(find "$prefix" -maxdepth 1 -name '.ZEVO.app.*') ]] || fail "a failed reinstall left a temporary copy"

  # While a program of the bundle runs, neither install nor uninstall touches it.
  local sleeper="$prefix/ZEVO.app/Contents/MacOS/zevo-test-sleep"
  cp /bin/sleep "$sleeper"
  "$sleeper" 60 &
  background+=($!)
  zevo_install_fails --no-start
  expect_said "ZEVO is running from $prefix/ZEVO.app (process $!)"
  zevo_install_fails --uninstall
  expect_said "ZEVO is running from $prefix/ZEVO.app (process $!)"
  expect_file "$prefix/ZEVO.app/Contents/Resources/from-the-old-copy"
  expect_file "$XDG_DATA_HOME/applications/$LAUNCHER_ID.desktop"
  kill "$!"
  wait "$!" || true
  rm -f -- "$sleeper"

  # Uninstall keeps a copy of ZEVO.conf among the settings; install brings it back.
  local saved="$XDG_CONFIG_HOME/$LAUNCHER_ID/ZEVO.conf"
  zevo_install --uninstall
  expect_said "Saved your settings (ZEVO.conf) to $saved"
  grep -qx 'organization=Changed Org' "$saved" || fail "uninstall did not keep ZEVO.conf"
  zevo_install --no-start
  expect_said "Brought back your settings from $saved"
  grep -qx 'organization=Changed Org' "$conf" || fail "install did not bring the setting back"
  expect_no_file "$saved"

  # The copy of install.sh kept in the bundle removes that bundle (by default the
  # one it lies in; root must name it).
  local own=()
  [[ $(id -u) -ne 0 ]] || own=(--prefix "$prefix")
  "$prefix/ZEVO.app/Contents/Resources/install.sh" --uninstall "${own[@]}" >"$out" 2>&1 ||
    fail "the bundle's install.sh --uninstall failed"
  expect_said "Removed $prefix/ZEVO.app"
  expect_no_file "$prefix/ZEVO.app"
  expect_no_file "$XDG_DATA_HOME/applications/$LAUNCHER_ID.desktop"
}

# Uninstall removes everything but the settings; --purge removes those too. Run in
# an empty HOME and in one where other applications have entries, file types,
# icons and defaults of their own, which must stay.
seed_other_application() {
  local apps="$XDG_DATA_HOME/applications" icons="$XDG_DATA_HOME/icons/hicolor"
  mkdir -p "$apps" "$XDG_DATA_HOME/mime/packages" "$icons/16x16/apps" "$XDG_CONFIG_HOME/autostart"
  printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true %%f\nMimeType=text/x-other;\n' >"$apps/other.desktop"
  printf '<?xml version="1.0"?>\n<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">\n  <mime-type type="text/x-other"><glob pattern="*.other"/></mime-type>\n</mime-info>\n' \
    >"$XDG_DATA_HOME/mime/packages/other.xml"
  cp "$(find /usr/share/icons/hicolor/16x16/apps -name '*.png' | head -n 1)" "$icons/16x16/apps/other.png"
  printf '[Default Applications]\ntext/x-other=other.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
  printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true\n' >"$XDG_CONFIG_HOME/autostart/other.desktop"
  update-desktop-database -q "$apps"
  update-mime-database "$XDG_DATA_HOME/mime" >/dev/null 2>&1
  gtk-update-icon-cache --quiet --force --ignore-theme-index "$icons"
}
check_uninstall() {
  local before settings="$XDG_CONFIG_HOME/$LAUNCHER_ID"
  before=$(listing)
  zevo_install --no-start
  # What a launcher run adds: its user defaults and the start-at-log-in entry.
  mkdir -p "$settings" "$XDG_CONFIG_HOME/autostart"
  printf 'startAtLogin=true\n' >"$settings/defaults"
  printf '[Desktop Entry]\nType=Application\nName=ZEVOLauncher\nExec=%s\n' "$prefix/ZEVO.app/$LAUNCHER_EXE" \
    >"$XDG_CONFIG_HOME/autostart/$LAUNCHER_ID.desktop"
  zevo_install --uninstall
  expect_said "Removed $prefix/ZEVO.app"
  expect_said "Removed $XDG_CONFIG_HOME/autostart/$LAUNCHER_ID.desktop"
  expect_said "Kept your settings in $settings"
  local with_settings
  with_settings=$(printf '%s\n' "$before" "./.config/$LAUNCHER_ID" "./.config/$LAUNCHER_ID/ZEVO.conf" \
    "./.config/$LAUNCHER_ID/defaults" | LC_ALL=C sort)
  expect_listing "$with_settings" "uninstall ($1) keeps only the settings"
  [[ $(xdg-mime query filetype "$work/x.zbl" 2>/dev/null || true) != "$MIME_TYPE" ]] || fail "zbl files are still ours"
  zevo_install --uninstall --purge
  expect_said "Removed your settings $settings"
  expect_listing "$before" "purge ($1) removes the settings"
}
case_uninstall() {
  touch "$work/x.zbl"
  check_uninstall "empty HOME"
  seed_other_application
  local mimeapps
  mimeapps=$(cat "$XDG_CONFIG_HOME/mimeapps.list")
  check_uninstall "HOME with another application"
  expect_equal "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" "$mimeapps" "the other application's defaults"
  expect_equal "$(xdg-mime query default text/x-other)" other.desktop "the other application's default"
  touch "$work/y.other"
  expect_equal "$(xdg-mime query filetype "$work/y.other")" text/x-other "the other application's file type"
  # Nothing installed: uninstall says so and succeeds.
  zevo_install --uninstall
  expect_said "No ZEVO bundle at $prefix/ZEVO.app"
}

# Opening zbl files through the desktop: xdg-open starts the installed launcher
# (its entry is the default for the type), which starts the client with
# "-zblFile" and the file; a second xdg-open hands its file to the running
# launcher, which sends the client "#ZEVO|load".
case_open_file() {
  use_private_client
  zevo_install --no-start
  local first="$work/Team Meeting.zbl" second="$work/second.zbl"
  printf 'a link\n' >"$first"
  printf 'another link\n' >"$second"
  desktop_open "$first" >"$work/launcher.err" 2>&1 &
  background+=($!)
  expect_equal "$(client_args)" "-start"$'\n'"-zblFile"$'\n'"$first" "the client's arguments"
  client_received "#REQ|version" || fail "the client did not link: $(cat "$work/launcher.err")"
  [[ -n $(bundle_pids "$LAUNCHER_EXE") ]] || fail "the installed launcher does not run"
  ! said_in "$work/launcher.err" "Oh dear" || fail "the launcher took its own client for a failed start"

  open_timeout=30 desktop_open "$second" >"$work/second.err" 2>&1 || fail "the second xdg-open: $(cat "$work/second.err")"
  said_in "$work/second.err" "already running" || fail "the second launcher did not hand over: $(cat "$work/second.err")"
  client_received "#ZEVO|load|$second" || fail "the running client was not sent the second file"
  [[ $(bundle_pids "$LAUNCHER_EXE" | wc -l) -eq 1 ]] || fail "more than one launcher runs"
  run_action exit
  wait_until no_bundle_pids || fail "ZEVO did not end"
}

# Each action of the launcher's entry reaches the running launcher and runs the
# status menu's entry: Show Log shows the log window (headless: on standard
# error), Open ZEVO restores the running client, Restart ZEVO quits it and starts
# it again, Exit ends the client and the launcher. With no launcher running, Open
# ZEVO starts one, which starts the client visible.
case_actions() {
  use_private_client
  zevo_install --no-start
  local cmd
  cmd=$(sed -n '/^\[Desktop Action open-zevo\]/,/^\[/{s/^Exec=//p}' "$XDG_DATA_HOME/applications/$LAUNCHER_ID.desktop")
  # shellcheck disable=SC2086
  $cmd >"$work/launcher.err" 2>&1 &
  background+=($!)
  local args
  args=$(client_args)
  [[ $args == -start$'\n'* && $args != *-hide ]] || fail "Open ZEVO started the client with: $args"
  client_received "#REQ|version" || fail "the client did not link: $(cat "$work/launcher.err")"
  rm -f -- "$work/args"

  run_action show-log
  wait_until said_in "$work/launcher.err" "[log window]" || fail "Show Log showed no log window"
  said_in "$work/action-show-log.out" "already running" || fail "Show Log did not reach the running launcher"
  run_action open-zevo
  client_received "#ZEVO|restore" || fail "Open ZEVO did not restore the running client"
  run_action restart-zevo
  client_received "#ZEVO|quit" || fail "Restart ZEVO did not quit the client"
  [[ $(client_args) == -start$'\n'* ]] || fail "Restart ZEVO did not start the client again"
  client_received "#REQ|version" 2 || fail "the restarted client did not link"
  run_action exit
  wait_until no_bundle_pids || fail "Exit did not end ZEVO: $(bundle_pids | tr '\n' ' ')"
  client_received "#ZEVO|quit" 2 || fail "Exit did not quit the client"
  ! said_in "$work/launcher.err" "Sure you want to exit" || fail "Exit asked again"
  run_action exit
  said_in "$work/action-exit.out" "not running" || fail "Exit without a launcher: $(cat "$work/action-exit.out")"
  no_bundle_pids || fail "Exit without a launcher started something"
}

# Reinstalling over a running ZEVO asks it to exit, replaces it keeping the
# settings, and starts it again; uninstalling a running one ends it first.
case_reinstall_running() {
  use_private_client
  local conf="$prefix/ZEVO.app/Contents/Resources/ZEVO.conf"
  zevo_install
  expect_said "Starting $prefix/ZEVO.app/$LAUNCHER_EXE"
  client_received "#REQ|version" || fail "the started ZEVO did not link"
  sed -i 's/^organization=.*/organization=Changed Org/' "$conf"
  local before
  before=$(bundle_pids "$LAUNCHER_EXE")

  zevo_install
  expect_said "ZEVO is running from $prefix/ZEVO.app: asking it to exit"
  expect_said "ZEVO has exited"
  expect_said "Kept your settings"
  expect_said "Replaced the older copy at $prefix/ZEVO.app"
  grep -qx 'organization=Changed Org' "$conf" || fail "reinstalling a running ZEVO lost the setting"
  client_received "#ZEVO|quit" || fail "the running client was not quit"
  client_received "#REQ|version" 2 || fail "ZEVO was not started again"
  local after
  after=$(bundle_pids "$LAUNCHER_EXE")
  [[ -n $after && $after != "$before" ]] || fail "the launcher was not started again ($before, then $after)"
  check_installed

  zevo_install --uninstall
  expect_said "asking it to exit"
  expect_said "Removed $prefix/ZEVO.app"
  no_bundle_pids || fail "uninstall left ZEVO running"
}

# A missing library (an ldd stand-in reports two as not found): install.sh names
# them, the Debian package of the one it knows, and installs nothing.
case_missing_library() {
  mkdir -p "$work/bin"
  cat >"$work/bin/ldd" <<'EOF'
#!/bin/sh
/usr/bin/ldd "$@" | sed 's|^\([[:space:]]*libplist-2\.0\.so\.3\) => .*|\1 => not found|'
case $1 in */ZEVOLauncher) printf '\tlibzevo-absent.so.7 => not found\n' ;; esac
EOF
  chmod +x "$work/bin/ldd"
  local before
  before=$(listing)
  PATH="$work/bin:$PATH" zevo_install_fails --no-start
  expect_said "libplist-2.0.so.3 (needed by "
  grep -E '^  libplist-2\.0\.so\.3 \(needed by .*libZEVOLib\.so\.1\.0\.0.*\): Debian package libplist3$' "$out" >/dev/null ||
    fail "libplist-2.0.so.3 is not named with its users and package"
  expect_said "libzevo-absent.so.7 (needed by ZEVOLauncher): no Debian package known for it"
  expect_said "sudo apt-get install libplist3"
  expect_said "nothing was installed"
  expect_listing "$before" "a failed library check installs nothing"
}

# As root, install.sh needs --prefix: a root-owned bundle in a user's home could
# not be updated by that user.
case_root() {
  [[ $(id -u) -eq 0 ]] || { echo "skipped: not running as root"; exit 77; }
  local before args
  before=$(listing)
  for args in "--no-start" "--uninstall" "--purge"; do
    # shellcheck disable=SC2086
    if "$installer" $args >"$out" 2>&1; then fail "install.sh $args ran as root without --prefix"; fi
    expect_said "refusing to run as root"
  done
  expect_listing "$before" "a refused run changes nothing"
}

declare -F "case_$case_name" >/dev/null || { echo "no case $case_name"; exit 1; }
"case_$case_name"
echo "PASS ($case_name)"
