#!/usr/bin/env bash
# An advert folder's steps (./dev advert ..., docs/advert.md):
#   tools/advert.sh new DIR     a starting folder at DIR from Moonpost's own content
#   tools/advert.sh check DIR   every check of the folder, nothing built
#   tools/advert.sh build DIR   the checks, then into DIR/out/: NAME.exe (moonpost.exe's program
#                               with the folder's music and advert block; moonpost-pc runs it
#                               too), preview.mp4 and preview.png (20 s of show, headless), and
#                               web/ (Moonpost's web site with the advert's data file) and
#                               NAME.html (the intro's page in one file) when emscripten is
#                               installed or Moonpost's site is built (build/web)
# Run from the project's root (./dev does); DIR is absolute. The folder's names and contents
# never reach a shell: they are passed as arguments, and the program's name is checked (1 to 8
# small letters, digits, _ or -) before it names a file.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${MOONPOST_JOBS:-$(nproc 2>/dev/null || echo 2)}"
tool=build/release/tools/advert_tool

# The tool's steps after the checks repeat the checks' notes and warnings: those are left out.
quiet_notes() { "$@" 2> >(grep -v -e '^note: ' -e '^warning: ' >&2); }

say() { if [ -t 2 ]; then printf '\033[1m==> %s\033[0m\n' "$*" >&2; else printf '==> %s\n' "$*" >&2; fi; }

usage() {
  echo "usage: ./dev advert new DIR | check DIR | build DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
command="$1"
dir="$2"

if [ ! -f build/release/build.ninja ]; then
  cmake -S "$root" -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build/release -j "$jobs" --target advert_tool >/dev/null

case "$command" in
  new)
    "$tool" new "$dir" "$root/assets"
    say "a new advert folder: $dir"
    say "next: edit $dir/advert.toml (and the pictures and music.mod), then: ./dev advert build $dir"
    exit 0
    ;;
  check)
    name="$("$tool" check "$dir" "$root/assets")"
    say "$dir passes every check; ./dev advert build makes $name.exe"
    exit 0
    ;;
  build) ;;
  *) usage ;;
esac

say "checking $dir"
name="$("$tool" check "$dir" "$root/assets")"
case "$name" in
  ''|-*|*[!a-z0-9_-]*) echo "advert: unexpected program name from the checks" >&2; exit 1 ;;
esac

# The program: moonpost.exe's, with the folder's music and advert block after it (no compiling
# beyond Moonpost's own build).
build=build/advert
say "building moonpost.exe and moonpost-pc (the first time compiles the whole program: some minutes)"
cmake --build build/release -j "$jobs" --target moonpost_exe moonpost_pc advert_tool

stage="$build/stage"
rm -rf "$stage" "$build/drive" "$build/frames"
mkdir -p "$stage" "$build/drive"
say "making $name.exe"
quiet_notes "$tool" program "$dir" "$root/assets" build/release/apps/moonpost.exe \
  build/release/assets/moonpost_content/music.mod "$stage/$name.exe"
cp "$stage/$name.exe" "$build/drive/$name.exe"
outputs=("$stage/$name.exe")

say "recording the preview: 20 s of show, headless"
preview=(--headless --dir "$build/drive" --boot-time 12:00:00 --esc-at 20s --frames "$build/frames" --every 70)
if command -v ffmpeg >/dev/null; then
  preview+=(--video "$stage/preview.mp4")
  outputs+=("$stage/preview.mp4")
fi
build/release/apps/moonpost-pc "${preview[@]}" >/dev/null
# One scan-out a second; the 12th shows the logo turning behind a credit line.
cp "$build/frames/$(ls "$build/frames" | sed -n 12p)" "$stage/preview.png"
outputs+=("$stage/preview.png")

# The web site: Moonpost's own (./dev web builds it once) with the advert's data file, the bytes
# after moonpost.exe's image in NAME.exe (its music and advert block), and its names on the page.
if command -v emcmake >/dev/null; then
  say "building Moonpost's web site (emscripten; the first time takes some minutes)"
  "$root/dev" web >/dev/null
fi
if [ -f build/web/intro.wasm ]; then
  say "making the web site and $name.html"
  content="$build/web-data"
  rm -rf "$content"
  mkdir -p "$content"
  quiet_notes "$tool" web "$dir" "$root/assets" "$content"
  python3 web/advert_site.py --site build/web --advert "$content/advert.bin" --title-file "$content/page_title.html" \
    --name "$name" --out "$stage/web" --page "$stage/$name.html" >/dev/null
  outputs+=("$stage/web" "$stage/$name.html")
else
  say "no emscripten: the web site is left out (./dev web installs it)"
fi

say "copying into $dir/out"
"$tool" copy-out "$dir" "${outputs[@]}"
say "built: $dir/out/$name.exe (run it; /no for no sound; moonpost-pc --dir $dir/out runs it too), preview.png$( [ -f "$stage/preview.mp4" ] && echo ", preview.mp4")$( [ -d "$stage/web" ] && echo ", web/, $name.html")"
