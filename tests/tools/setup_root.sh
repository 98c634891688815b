#!/usr/bin/env bash
# How scripts/setup installs missing packages, with stand-ins for dpkg-query (every package
# missing), apt-get and sudo that only note how they were called:
#   setup_root.sh SOURCE_DIR
# As root it runs apt-get itself; as another user it runs it through sudo; as another user
# without sudo it installs nothing, says what to run as root and fails. The cases of other users
# run as nobody when the test runs as root, and are skipped when it runs as any other user.
set -u
setup=$1/scripts/setup
work=$(mktemp -d "${TMPDIR:-/tmp}/kvsetup.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# tools DIR [sudo]: DIR holds the commands the script may find: bash, grep and id as they are,
# the stand-ins, and sudo where asked for.
tools() {
  mkdir -p "$1"
  for t in bash grep id; do ln -s "$(command -v $t)" "$1/$t"; done
  printf '#!/bin/sh\nexit 0\n' >"$1/dpkg-query"
  printf '#!/bin/sh\necho "apt-get $*" >>"%s/calls"\n' "$work" >"$1/apt-get"
  local made=("$1/dpkg-query" "$1/apt-get")
  if [ "${2:-}" = sudo ]; then
    printf '#!/bin/sh\necho "sudo $*" >>"%s/calls"\n' "$work" >"$1/sudo"
    made+=("$1/sudo")
  fi
  # Only the stand-ins written here: chmod follows links, and the others lead to system files.
  chmod 755 "${made[@]}"
}
# The files the links lead to, as they were: the test leaves them so.
system_files() { stat -L -c '%n %a %u %g %z' "$(command -v bash)" "$(command -v grep)" "$(command -v id)"; }
before=$(system_files)
tools "$work/plain"
tools "$work/withsudo" sudo
touch "$work/calls"
chmod 666 "$work/calls"

# run AS BIN: runs the script as AS (root or user) with only the commands of BIN; sets $out and
# $status and empties the list of calls after reading it into $calls.
run() {
  local as=$1 bin=$2
  local how=()
  [ "$as" = user ] && [ "$(id -u)" = 0 ] && how=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  out=$("${how[@]}" env -i PATH="$bin" /usr/bin/env bash "$setup" 2>&1)
  status=$?
  calls=$(cat "$work/calls")
  : >"$work/calls"
}

failed=0
fail() {
  echo "$1"
  echo "  status $status, output:"
  echo "$out" | sed 's/^/    /'
  echo "  calls:"
  echo "$calls" | sed 's/^/    /'
  failed=1
}

if [ "$(id -u)" = 0 ]; then
  run root "$work/plain"
  [ $status = 0 ] && echo "$calls" | grep -q '^apt-get install .*libsdl2-dev' && ! echo "$calls" | grep -q sudo ||
    fail "as root: apt-get is not run directly"
else
  echo "skipped: the cases of other users need root to run as nobody"
  exit 77
fi

run user "$work/withsudo"
[ $status = 0 ] && echo "$calls" | grep -q '^sudo apt-get install .*libsdl2-dev' ||
  fail "as another user with sudo: apt-get is not run through sudo"

run user "$work/plain"
[ $status != 0 ] && [ $status != 127 ] && [ -z "$calls" ] &&
  echo "$out" | grep -q 'apt-get install .*libsdl2-dev' && echo "$out" | grep -q -i 'as root' ||
  fail "as another user without sudo: no clear word of what to run as root"
after=$(system_files)
if [ "$after" != "$before" ]; then
  echo "files outside the test's folder were changed:"
  diff <(echo "$before") <(echo "$after") | sed 's/^/  /'
  failed=1
fi
exit $failed
