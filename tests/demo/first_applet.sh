#!/usr/bin/env bash
# Follows the README's section "An applet of your own" word for word:
#   first_applet.sh SOURCE_DIR BUILD_DIR
# The commands of the first fenced block under that heading run one after the other in a copy of
# the repository's top folder (examples/first, and build/ standing for BUILD_DIR), headless, the
# player with -debugdevice 1 and with the keys of first_applet.events as its input. What they
# print, each command after a "$ " line of its own, must equal first_applet.out.
set -u
src=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kvfirst.XXXXXX")
trap 'rm -rf "$work"' EXIT

commands=$(awk '/^## / { inside = $0 == "## An applet of your own"; next }
                inside && /^```/ { if (block) exit; block = 1; next }
                block' "$src/README.md")
if [ -z "$commands" ]; then
  echo "README.md: no commands in a fenced block under \"## An applet of your own\""
  exit 1
fi

mkdir -p "$work/top/examples"
cp -R "$src/examples/first" "$work/top/examples/"
ln -s "$build" "$work/top/build"
cd "$work/top" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KV_TEST_INPUT=$here/first_applet.events
status=0
while IFS= read -r line; do
  case $line in
  build/KestroviaPlayer\ *) line="$line -debugdevice 1" ;;
  esac
  echo "\$ $line" >>"$work/actual.out"
  timeout 100 bash -c "$line" >>"$work/actual.out" 2>>"$work/stderr.log" </dev/null || {
    echo "failed with status $?: $line"
    status=1
    break
  }
done <<<"$commands"
if ! diff -u "$here/first_applet.out" "$work/actual.out"; then
  echo "output differs from first_applet.out (stderr follows)"
  cat "$work/stderr.log"
  status=1
fi
exit $status
