#!/bin/sh
# Compiler launcher of the build (CMAKE_<LANG>_COMPILER_LAUNCHER): runs every
# compile through ccache so that a build in another folder (a fresh clone,
# another worktree) finds what was compiled in this one.
#
#   ccache-launch.sh <ccache> <source root> <compiler> <arguments>...
#
# - Absolute paths under the source root become relative to the build folder
#   before ccache hashes them: ccache's base_dir does that for the paths it
#   knows (sources, -I, -include-pch), this script also for those it does not
#   (the precompiled header's -include behind -Xclang). Debug information and
#   __FILE__ carry no folder either (-ffile-prefix-map, set by CMakeLists.txt;
#   ccache maps the working directory it hashes through it).
# - A precompiled header is made by the compiler itself every time (ccache
#   would hand a header made in another folder, which names that folder's
#   files, to this one), and next to it a "<pch>.sum": a digest of its
#   arguments and of every file it was made of, with the source root taken
#   out. ccache hashes the .sum in place of the header (pch_external_checksum),
#   so the compiles that use it hit across folders as long as the header was
#   made of the same files the same way.
set -e
ccache=$1
root=$2
shift 2

export CCACHE_BASEDIR="$root"
export CCACHE_HASHDIR=true
export CCACHE_PCH_EXTSUM=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

rel=$(realpath -m --relative-to="$PWD" "$root")
pch=
out=
dep=
prev=
n=$#
while [ "$n" -gt 0 ]; do
    a=$1
    shift
    n=$((n - 1))
    case "$prev" in
        -o) out=$a ;;
        -MF) dep=$a ;;
    esac
    case "$a" in
        "$root"/*) a="$rel/${a#"$root"/}" ;;
    esac
    set -- "$@" "$a"
    prev=$a
done

case "$out" in
    *.pch | *.gch) pch=1 ;;  # clang's and gcc's precompiled headers
esac
if [ -z "$pch" ]; then
    exec "$ccache" "$@"
fi

rm -f "$out.sum"
"$@"
if [ -z "$dep" ] || [ ! -f "$dep" ]; then
    exit 0  # no list of what it was made of: no .sum, the header is hashed whole
fi
{
    printf '%s\n' "$@" | sed "s|$root|.|g"
    # The depfile: "target: file file \" lines; every file's content.
    sed -e 's/^[^:]*://' -e 's/\\$//' "$dep" | tr ' ' '\n' | sed '/^$/d' | xargs sha256sum | sed "s|$root|.|g"
} | sha256sum | cut -d' ' -f1 >"$out.sum.tmp"
mv -f "$out.sum.tmp" "$out.sum"
