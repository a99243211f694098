#!/usr/bin/env bash
# Runs every fuzz target of a clang fuzz build for a while, starting from the seed corpus.
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}"
seconds="${2:-60}"
corpus="$build/fuzz/corpus/module"
mkdir -p "$corpus"
"$build/fuzz/module_fuzz_seeds" "$corpus" "$root/assets/music/moonpost.mod"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$build/fuzz/module_fuzz" -max_total_time="$seconds" -max_len=131072 -timeout=10 \
  -artifact_prefix="$build/fuzz/" "$corpus"
