#!/usr/bin/env bash
# The build's use of ccache, on a project of one C file that takes it from cmake/ccache.cmake:
#   ccache_unwritable.sh SOURCE_DIR GENERATOR
# Where ccache cannot write its cache (HOME below a plain file, so that not even root can make
# the folder) the project still builds, without the cache; where it can, compiles go through it
# and fill the cache.
set -u
src=$1
generator=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kvccache.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! command -v ccache >/dev/null 2>&1; then
  echo "skipped: ccache is not installed"
  exit 77
fi
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(probe C)
include($src/cmake/ccache.cmake)
kv_use_ccache()
add_executable(probe main.c)
END
echo 'int main(void) { return 0; }' >"$work/project/main.c"
touch "$work/plainfile"

# build NAME ENV...: configures and builds the project in $work/NAME with the environment given.
build() {
  local name=$1
  shift
  env -u CCACHE_DIR -u XDG_CACHE_HOME "$@" cmake -S "$work/project" -B "$work/$name" -G "$generator" \
    >"$work/$name.log" 2>&1 &&
    env -u CCACHE_DIR -u XDG_CACHE_HOME "$@" cmake --build "$work/$name" >>"$work/$name.log" 2>&1
}

status=0
if ! build unwritable HOME="$work/plainfile/home"; then
  echo "the build failed where ccache cannot write its cache:"
  cat "$work/unwritable.log"
  status=1
fi
if ! build writable CCACHE_DIR="$work/cache"; then
  echo "the build failed with a writable cache:"
  cat "$work/writable.log"
  status=1
elif ! find "$work/cache" -type f -newer "$work/plainfile" 2>/dev/null | grep -q .; then
  echo "the build with a writable cache did not use it"
  status=1
fi
exit $status
