#!/usr/bin/env bash
# Runs one X server test:
#   run_xserver.sh KVASM PLAYER XTOOL DIR/NAME.kvs [CASE]
# A private X server (Xvfb, white root, 1024 x 768 unless DIR/NAME.screen says otherwise) with the
# openbox window manager is started; NAME.kvs is assembled and run by the player on it (with
# "-case CASE" when a case is given; the drive finds it in $case), and DIR/NAME.drive, a bash
# script, drives it with real input (xdotool, xclip, xtool) through the helpers below. The player
# must then end with status 0, or the one the drive set in want_status, and its standard output
# must equal DIR/NAME.out. The server repeats no key that is held: on a busy machine xdotool may
# let a key go late, which the server would otherwise type again; a drive that wants repeats
# turns them on itself (xset r on). Without Xvfb, openbox, xdotool, xclip or xset, or when the
# server does not start, the test is skipped (exit 77) with one line that says why. The player
# finds the programs of DIR/standins first on its PATH: no test opens the desktop's own URL
# opener. DIR/NAME.screen, where there is one, is sourced before the server starts: it may set
# `screen`, the server's size as WIDTHxHEIGHT (the drive finds it there). DIR/NAME.before, where
# there is one, is sourced before the player starts: it may set the array `launcher`, the command
# the player is started through (the dynamic loader, say). Where the output holds what depends on
# the desktop (the frame the window manager draws, which its theme's font sizes), NAME.out says
# ${VAR} in its place: the drive learns the value from the surroundings, sets VAR and lists it in
# the array `measured`, and the value is put in before the output is compared.
#
# Helpers for the drive scripts (every wait is bounded; a failed one ends the test):
#   wait_line TEXT [SECONDS]   until the player printed a line equal to TEXT
#   wait_window TITLE          the id of the visible window titled TITLE, once there is one
#   wait_focus WINDOW          until the window has the input focus
#   wait_pixel X Y RRGGBB      until the screen shows that colour at X, Y
#   expect WHAT ACTUAL WANTED  fails when ACTUAL differs from WANTED
#   hold SECONDS               a short pause for what no event reports (the window manager's work)
set -u
kvasm=$1
player=$2
xtool=$3
script=$4
case=${5:-}
dir=$(cd "$(dirname "$script")" && pwd)
name=$(basename "$script" .kvs)

for tool in Xvfb openbox xdotool xclip xset stdbuf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "X server test $name skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kvxserver.XXXXXX")
xvfb_pid= wm_pid= player_pid=
cleanup() {
  if [ -n "$player_pid" ]; then
    kill -KILL "$player_pid" 2>/dev/null
    wait "$player_pid" 2>/dev/null
  fi
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && kill -CONT "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../scripts/script_case.sh
. "$(dirname "$0")/../scripts/script_case.sh"
assemble_case

screen=1024x768
# shellcheck source=/dev/null
[ -f "$dir/$name.screen" ] && . "$dir/$name.screen"
# The server picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -wr -nolisten tcp -noreset 3>display.txt >xvfb.log 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s display.txt ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s display.txt ]; then
  echo "X server test $name skipped: Xvfb could not be started ($(head -c 200 xvfb.log | tr '\n' ' '))"
  exit 77
fi
export DISPLAY=":$(head -n1 display.txt)"
if ! xset r off; then
  echo "FAIL ($name): xset could not turn off the repeat of held keys"
  exit 1
fi
# openbox with its own settings only (the default theme), not those of the user running the test.
mkdir -p config
XDG_CONFIG_HOME="$work/config" openbox >openbox.log 2>&1 &
wm_pid=$!
if ! "$xtool" wm 10; then
  echo "X server test $name skipped: the window manager did not start"
  exit 77
fi

fail() {
  local ended=
  kill -0 "$player_pid" 2>/dev/null || ended=" (the player has ended)"
  echo "FAIL ($name${case:+ $case}): $*$ended"
  echo "--- player output so far:"
  cat actual.out
  echo "--- player stderr:"
  cat stderr.log
  exit 1
}

# Polls COMMAND every 20 ms until it succeeds, for SECONDS at most.
poll() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while ! "$@"; do
    [ $SECONDS -ge $end ] && return 1
    kill -0 "$player_pid" 2>/dev/null || { "$@"; return $?; }
    sleep 0.02
  done
}

has_line() { grep -Fxq -- "$1" actual.out; }
wait_line() {
  poll "${2:-10}" has_line "$1" || fail "timed out waiting for the line '$1'"
}

find_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 | grep .; }
wait_window() {
  poll 10 find_window "$1" >/dev/null || fail "no window '$1' appeared"
  find_window "$1"
}

has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
wait_focus() {
  poll 10 has_focus "$1" || fail "window $1 did not get the focus"
}

shows() { [ "$("$xtool" pixel "$1" "$2")" = "$3" ]; }
wait_pixel() {
  poll 10 shows "$1" "$2" "$3" || fail "the screen at $1,$2 shows $("$xtool" pixel "$1" "$2"), not $3"
}

expect() {
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}

hold() { sleep "$1"; }

: >actual.out
: >stderr.log
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
unset KV_TEST_INPUT KV_REQUESTER_ANSWERS
launcher=() measured=()
# shellcheck source=/dev/null
[ -f "$dir/$name.before" ] && . "$dir/$name.before"
# Line-buffered output, so that the drive sees each line when it is printed (the sanitizers
# accept the preloaded buffering library). The libraries below SDL's X11 video (D-Bus among them)
# keep allocations for the life of the process that the leak checker can't trace to their
# owners, so it is off here; the headless tests check the player's own allocations. Freed memory
# is held back for a few megabytes only, so that the player's resident memory says what it uses.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0:quarantine_size_mb=8" PATH="$work/standins:$PATH" \
  stdbuf -oL "${launcher[@]}" "$player" "$name.kva" -debugdevice 1 -quiet ${case:+-case "$case"} >actual.out 2>stderr.log &
player_pid=$!

# shellcheck source=/dev/null
. "$dir/$name.drive"

# The drive ends the script; the player must then end by itself.
player_ended() { ! kill -0 "$player_pid" 2>/dev/null; }
poll 10 player_ended || fail "the player did not end"
wait "$player_pid"
status=$?
player_pid=
want_status=${want_status:-0}
# (A status other than 0 does not tell a sanitizer's report apart: the report is looked for.)
if [ $status -ne "$want_status" ] || { [ "$want_status" -ne 0 ] && grep -q 'Sanitizer' stderr.log; }; then
  echo "player exited with status $status, not $want_status"
  cat stderr.log
  exit 1
fi
want=
if [ ${#measured[@]} -gt 0 ]; then
  want=$(cat "$dir/$name.out"; echo .)
  for var in "${measured[@]}"; do want=${want//"\${$var}"/"${!var}"}; done
  printf '%s' "${want%.}" >expected.out
  want=expected.out
fi
compare_output ${want:+"$want"}
exit 0
