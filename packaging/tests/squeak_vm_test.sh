#!/usr/bin/env bash
# The bundle's plug-in in Debian 12's own Squeak VM (package squeak-vm, 4.10, which
# runs 32-bit images: interface 1.9, sqInt of 32 bits). The VM is started with no
# display and no sound on the image the scratch package ships, its plug-in
# directories being the bundle's PlugIns directory and its own (as a user starts a
# VM by hand with -plugins); gdb then calls the VM's module loader for a primitive
# of VWebcamPlugin, as the VM does when an image calls one (squeak_vm_load.py).
# The VM must find so.VWebcamPlugin in the bundle, call getModuleName and
# setInterpreter, get 0 for its 1.9 table (so never call initialiseModule), answer
# the primitive as failed, and go on running.
#
#   squeak_vm_test.sh BUNDLE
#
# Exits 77 (skipped, with a line saying why) when the VM, the image or gdb is not
# installed, or gdb may not trace processes here.
set -euo pipefail

bundle=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAILED: $*"; [[ -f ${out:-} ]] && cat "$out"; exit 1; }

vm=""
for candidate in /usr/lib/squeak/*/squeakvm; do [[ -x $candidate ]] && vm=$candidate; done
[[ -n $vm ]] || skip "Debian's Squeak VM is not installed (package squeak-vm)"
image=/usr/share/scratch/Scratch.image
[[ -f $image ]] || skip "no image to start the VM on: $image is missing (package scratch)"
command -v gdb >/dev/null || skip "gdb is not installed"

plugins="$bundle/Contents/PlugIns"
[[ $(readlink "$plugins/so.VWebcamPlugin") == VWebcamPlugin.so ]] || fail "$plugins/so.VWebcamPlugin is not the link to VWebcamPlugin.so"

work=$(mktemp -d "${TMPDIR:-/tmp}/zevo-squeak-vm.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cp -- "$image" "$work/"
out="$work/gdb.out"

# The VM's own directory holds its display and sound modules: it stays in the list.
HOME=$work timeout -k 10 120 gdb -nx -batch -x "$here/squeak_vm_load.py" --args \
  "$vm" -notimer -plugins "$plugins:$(dirname "$vm")/" -vm-display-null -vm-sound-null "$work/Scratch.image" \
  >"$out" 2>&1 || true

if grep -qE 'ptrace: Operation not permitted|Could not trace the inferior' "$out"; then
  skip "gdb may not trace processes here"
fi

said() { grep -qxF -- "squeak-vm-test: $1" "$out"; }
expect() { said "$1" || fail "the log does not say: $1"; }
expect "the VM runs"
expect "the VM calls getModuleName"
expect "loaded $plugins/so.VWebcamPlugin"
expect "table version 1.9"
expect "setInterpreter answers 0"
! said "the VM calls initialiseModule" || fail "the VM started the module it was refused by"
expect "ioLoadFunctionFrom answered 0"
expect "the VM still runs"
grep '^squeak-vm-test: ' "$out"
echo "PASSED: Debian's Squeak VM found so.VWebcamPlugin in $plugins and was refused its 1.9 table"
