#!/bin/sh
# The folders' include rules, checked on the sources: the arrows between the layers point one
# way, and the programs see the PC only through its narrow interface.
#   machine/         the hardware: includes nothing of another folder
#   pc/              firmware and runtime: includes machine/ and itself only
#   intro/, player/  programs: of the PC only pc/program_pc.h and machine/types.h
#   player/          never the intro
#   modplay/         its program (program, song_plan, song_director) as the intro: of the PC only
#                    pc/program_pc.h; the rest (the run, the front ends, the command line) builds
#                    on player/, pc/, machine/ and host/, never on the intro or the web pages
#   host/            the hosts: machine/, pc/ and host/ only, never a program or a page
#   web/             the pages: everything above and tools/ (the advert block reader, as the
#                    programs have it), never apps/
# Prints each include that breaks a rule and fails; an empty folder is a failure too (the
# check would pass on nothing).
set -u
root=${1:?usage: include_rules.sh SOURCE_DIR}
status=0

# includes FOLDER [NAME_REGEX]: "file: included" for every project include of the folder's
# sources (those whose name matches NAME_REGEX, when given).
includes() {
  files=$(find "$root/$1" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) | grep -E "/(${2:-[^/]+})\.(h|cpp)\$" | sort)
  for f in $files; do
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$f" | while read -r inc; do echo "${f#"$root"/}: $inc"; done
  done
}

# check FOLDER ALLOWED_REGEX WHAT [NAME_REGEX]: every project include of FOLDER's sources (those
# named by NAME_REGEX, when given) must match ALLOWED_REGEX.
check() {
  if [ -z "$(includes "$1" "${4:-}")" ]; then
    echo "no includes to check in $root/$1 ${4:-}" >&2
    status=1
    return
  fi
  bad=$(includes "$1" "${4:-}" | grep -Ev ": ($2)\$")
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
check modplay 'modplay/(program|song_plan|song_director)\.h|player/[a-z0-9_]+\.h|pc/program_pc\.h|machine/types\.h' \
  "modplay's program reaches the PC through pc/program_pc.h" 'program|song_plan|song_director'
check modplay '(modplay|player|pc|machine|host|host/system)/[a-z0-9_]+\.h' \
  'modplay builds on the player, the PC and the hosts, never on the intro or the pages'
check host '(host|host/system|machine|pc)/[a-z0-9_]+\.h' 'the hosts never include a program or a page'
check host/system 'host/system/[a-z0-9_]+\.h' 'host/system/ is the operating system: nothing of the machine'
check web '(web|host|host/system|modplay|intro|player|pc|machine|assets|tools)/[a-z0-9_]+\.h' 'the pages never include apps/'
[ "$status" -eq 0 ] && echo "include rules hold"
exit "$status"
