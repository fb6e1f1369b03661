#!/usr/bin/env bash
# Makes the distributable archive: a tar.gz holding ZEVO/ZEVO.app, a clean copy of
# a staged bundle, and ZEVO/install.sh, made from its template. The build calls it
# (CMake target zevo_archive); see packaging/CMakeLists.txt for the arguments.
#
#   make-archive.sh --bundle DIR --install-script TEMPLATE --output FILE.tar.gz
#                   [--replace PATH=FILE]... [--set NAME=VALUE]...
#
# The copy leaves out what running the bundle leaves behind (logs, editor and core
# files); --replace puts FILE at PATH inside the copied bundle (a clean settings
# file in place of the one a demo run may have changed). ELF files lose their debug
# sections. The template's @NAME@ words become the --set values, and the line
# @ZEVO_LIBRARY_PACKAGES@ becomes the table "soname package" of every shared
# library the copied programs and libraries load, with the Debian package that
# holds it on this machine.
set -euo pipefail

# What a run leaves in a bundle and a copy leaves out.
leftovers=('*.log' '*.log.[0-9]*' '*~' '*.swp' 'core.[0-9]*' '.nfs*')

bundle="" template="" output=""
replacements=() settings=()
while (($#)); do
  case $1 in
    --bundle) bundle=$2 ;;
    --install-script) template=$2 ;;
    --output) output=$2 ;;
    --replace) replacements+=("$2") ;;
    --set) settings+=("$2") ;;
    *) echo "make-archive: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ -d $bundle && -f $template && -n $output ]] || { echo "make-archive: needs --bundle, --install-script and --output" >&2; exit 2; }

out_dir=$(dirname -- "$output")
mkdir -p "$out_dir"
work=$(mktemp -d "$out_dir/.zevo-archive.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
stage="$work/ZEVO"
mkdir -p "$stage/ZEVO.app"

excludes=()
for p in "${leftovers[@]}"; do excludes+=("--exclude=$p"); done
tar -C "$bundle" "${excludes[@]}" -cf - . | tar -C "$stage/ZEVO.app" -xf -

for r in "${replacements[@]}"; do
  rel=${r%%=*} file=${r#*=}
  [[ -f $stage/ZEVO.app/$rel ]] || { echo "make-archive: the bundle has no $rel to replace" >&2; exit 1; }
  cp -- "$file" "$stage/ZEVO.app/$rel"
done

is_elf() { [[ $(head -c 4 -- "$1" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]]; }
mapfile -d '' files < <(find "$stage/ZEVO.app" -type f -print0)
elves=()
for f in "${files[@]}"; do is_elf "$f" && elves+=("$f"); done
if command -v strip >/dev/null; then
  for f in "${elves[@]}"; do strip --strip-debug -- "$f"; done
fi

# The table: each soname with the path ldd found it at, then the Debian package that
# holds that path, asked of dpkg once for all paths: by the path, its resolved
# path, and each under the other half of the merged /usr.
declare -A path_of=()
while read -r soname path; do
  [[ -n ${path_of[$soname]:-} ]] || path_of[$soname]=$path
done < <(
  for f in "${elves[@]}"; do
    ldd -- "$f" 2>/dev/null | sed -n -e 's/^[[:space:]]*\([^[:space:]]*\) => \(\/[^[:space:]]*\).*/\1 \2/p' \
      -e 's/^[[:space:]]*\(\/[^[:space:]]*\/\([^/[:space:]]*\)\) (.*/\2 \1/p'
  done | sort -u
)
candidates_of() {
  local p list=("$1" "$(readlink -f -- "$1")")
  for p in "${list[@]}"; do
    case $p in
      /usr/lib/*) list+=("${p#/usr}") ;;
      /lib/* | /lib64/*) list+=("/usr$p") ;;
    esac
  done
  printf '%s\n' "${list[@]}"
}
declare -A package_at=()
if command -v dpkg-query >/dev/null && ((${#path_of[@]})); then
  mapfile -t candidates < <(for soname in "${!path_of[@]}"; do candidates_of "${path_of[$soname]}"; done | sort -u)
  # Lines "package[:arch][, package...]: path".
  while IFS= read -r line; do
    path=${line#*: } package=${line%%: *}
    package=${package%%,*} package=${package%%:*}
    package_at[$path]=$package
  done < <(dpkg-query -S -- "${candidates[@]}" 2>/dev/null || true)
fi
table=$(
  for soname in "${!path_of[@]}"; do
    while read -r p; do
      if [[ -n ${package_at[$p]:-} ]]; then
        printf '%s %s\n' "$soname" "${package_at[$p]}"
        break
      fi
    done < <(candidates_of "${path_of[$soname]}")
  done | LC_ALL=C sort
)

script="$stage/install.sh"
cp -- "$template" "$script"
for s in "${settings[@]}"; do
  name=${s%%=*} value=${s#*=}
  [[ $value != *[\|\&\\]* ]] || { echo "make-archive: $name holds a character the template cannot take" >&2; exit 1; }
  sed -i "s|@$name@|$value|g" "$script"
done
printf '%s\n' "$table" >"$work/table"
sed -i -e "/^@ZEVO_LIBRARY_PACKAGES@\$/{r $work/table" -e 'd}' "$script"
if grep -n '@[A-Z_]*@' "$script" >&2; then
  echo "make-archive: install.sh still has words to fill in" >&2
  exit 1
fi
chmod 755 "$script"

tmp="$output.tmp.$$"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner -czf "$tmp" ZEVO
mv -f -- "$tmp" "$output"
echo "make-archive: $output ($(du -k -- "$output" | cut -f1) KiB, ${#elves[@]} programs and libraries, $(wc -l <<<"$table") libraries in the package table)"
