#!/bin/sh
# Fixtures of backslash.kvs: names that hold a backslash, which a script cannot make (its own
# paths read a backslash as '/'). With "show", writes what the folder w holds to tree.txt, one
# entry a line: a folder with a '/' behind it, a file with its first line, a link with its target.
if [ "$1" = show ]; then
  find w | LC_ALL=C sort | while IFS= read -r f; do
    if [ -L "$f" ]; then printf '%s -> %s\n' "$f" "$(readlink "$f")"
    elif [ -d "$f" ]; then printf '%s/\n' "$f"
    else printf '%s: %s\n' "$f" "$(head -n 1 "$f")"
    fi
  done >tree.txt
  exit 0
fi
mkdir -p 'w/z\' w/z 'w/t/sub\'
printf 'own h' >'w/z\/h'
printf 'beside' >'w/z\h'
printf 'source' >w/src.txt
printf 'deep' >'w/t/sub\/a'
ln -s 'z\' w/lnk
