#!/usr/bin/env bash
# The whole `./dev advert build` on the tests' advert folder, as an operator runs it: the outputs
# land in out/; owlbbs.exe names itself, and moonpost-pc given out/ runs it with the folder's
# advert screen; the preview is a picture; and when emscripten built the pages, owlbbs.html fits
# a 1.44 MB floppy, is titled after the advert and, opened from disk in chromium, ends with the
# advert's screen. A second build replaces its own files only.
#   advert_build_test.sh SOURCE_DIR      (./dev test runs it after the optimised build's tests)
set -u
root="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch="$(mktemp -d "${TMPDIR:-/tmp}/moonpost_advert_build_XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
folder="$scratch/night owl"   # a blank in the path, as in many home folders
mkdir "$folder"
cp "$root/tests/advert/board/advert.toml" "$root/tests/advert/board/logo.png" "$root/tests/advert/board/music.mod" "$folder/"

"$root/dev" advert build "$folder" >"$scratch/build.out" 2>"$scratch/build.err" ||
  fail "./dev advert build failed: $(tail -5 "$scratch/build.err")"
out="$folder/out"
[ -x "$out/owlbbs.exe" ] || fail "no owlbbs.exe in out/: $(ls -A "$out")"
head -c 4 "$out/preview.png" | grep -q PNG || fail "preview.png is not a PNG"
[ "$("$out/owlbbs.exe" --version | cut -d' ' -f1)" = owlbbs.exe ] || fail "owlbbs.exe does not name itself"

# moonpost-pc runs the folder's program, its music played and its advert printed.
"$root/build/release/apps/moonpost-pc" --dir "$out" --headless --esc-at 3s --raw-console --wav "$scratch/show.wav" \
  >"$scratch/run.out" 2>"$scratch/run.err" || fail "moonpost-pc --dir out/ failed: $(cat "$scratch/run.err")"
grep -q "owlbbs /no for silence" "$scratch/run.out" || fail "not the folder's advert: $(cat "$scratch/run.out")"
grep -q "playing at 17000z" "$scratch/run.out" || fail "no sound card report: $(cat "$scratch/run.out")"
[ "$(od -An -v -tu1 -j44 "$scratch/show.wav" | tr -s ' ' '\n' | grep -vc -e '^128$' -e '^$')" -gt 0 ] ||
  fail "the recorded sound is silent"

if [ -f "$out/owlbbs.html" ]; then
  size=$(stat -c %s "$out/owlbbs.html")
  [ "$size" -le 1474560 ] || fail "owlbbs.html has $size bytes, more than a 1.44 MB floppy holds"
  grep -q "<title>Night Owl BBS</title>" "$out/owlbbs.html" || fail "owlbbs.html is not titled after the advert"
  grep -q "<title>Night Owl BBS</title>" "$out/web/index.html" || fail "web/index.html is not titled after the advert"
  [ -f "$out/web/advert.bin" ] || fail "no advert.bin in web/"
  grep -q 'data-advert="advert.bin"' "$out/web/index.html" || fail "web/index.html does not load advert.bin"
  # Opened from disk in a browser, owlbbs.html runs owlbbs's show and ends with its advert.
  if [ -d "$root/tests/web/node_modules/puppeteer-core" ] && [ -x /usr/bin/chromium ]; then
    node "$root/tests/web/browser_test.mjs" --site "$root/build/web" --advert-out "$out" --only "advert's one-file page" \
      --module-writer "$root/build/release/tests/write_test_module" --moonpost-pc "$root/build/release/apps/moonpost-pc" \
      --modplay "$root/build/release/apps/modplay" >"$scratch/browser.out" 2>&1 ||
      fail "owlbbs.html in the browser: $(cat "$scratch/browser.out")"
    grep -q '^1 passed, 0 failed$' "$scratch/browser.out" || fail "owlbbs.html's browser test did not run: $(cat "$scratch/browser.out")"
  else
    echo "advert build: no browser tests' packages (./dev test installs them), owlbbs.html not opened"
  fi
  echo "advert build: owlbbs.html checked ($size bytes)"
elif command -v emcmake >/dev/null; then
  fail "emscripten is installed but no owlbbs.html was built"
else
  echo "advert build: no emscripten, the web pages were not built"
fi

# Again: the build replaces what it made and leaves a file of the user's in out/ alone.
printf 'mine' >"$out/notes.txt"
"$root/dev" advert build "$folder" >"$scratch/again.out" 2>"$scratch/again.err" ||
  fail "the second build failed: $(tail -5 "$scratch/again.err")"
[ "$(cat "$out/notes.txt")" = mine ] || fail "the user's notes.txt was changed"
echo "advert build: passed"
