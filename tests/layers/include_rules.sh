#!/bin/sh
# The folders' include rules, checked on the sources: the arrows between the layers point one
# way, and the programs see the PC only through its narrow interface.
#   machine/         the hardware: includes nothing of another folder
#   pc/              firmware and runtime: includes machine/ and itself only
#   intro/, player/  programs: of the PC only pc/program_pc.h and machine/types.h
#   player/          never the intro
# Prints each include that breaks a rule and fails; an empty folder is a failure too (the
# check would pass on nothing).
set -u
root=${1:?usage: include_rules.sh SOURCE_DIR}
status=0

# includes FOLDER: "file: included" for every project include of the folder's sources.
includes() {
  files=$(find "$root/$1" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) | sort)
  for f in $files; do
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f" | while read -r inc; do echo "${f#"$root"/}: $inc"; done
  done
}

# check FOLDER ALLOWED_REGEX WHAT: every project include of FOLDER must match ALLOWED_REGEX.
check() {
  if [ -z "$(find "$root/$1" -maxdepth 1 -name '*.h' 2>/dev/null)" ]; then
    echo "no headers in $root/$1" >&2
    status=1
    return
  fi
  bad=$(includes "$1" | grep -Ev ": ($2)\$")
  if [ -n "$bad" ]; then
    printf "%s\n" "$bad" | sed "s|\$|   <- $3|" >&2
    status=1
  fi
}

check machine 'machine/[a-z0-9_]+\.h' 'machine/ is the hardware: no include from another folder'
check pc '(machine|pc)/[a-z0-9_]+\.h' 'pc/ builds on machine/ only'
check intro '(intro|player|assets)/[a-z0-9_]+\.h|pc/program_pc\.h|machine/types\.h|moonpost_version\.h' \
  'the intro reaches the PC through pc/program_pc.h'
check player 'player/[a-z0-9_]+\.h|pc/program_pc\.h|machine/types\.h' \
  'the player reaches the PC through pc/program_pc.h, and never the intro'
[ "$status" -eq 0 ] && echo "include rules hold"
exit "$status"
