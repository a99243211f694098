#!/usr/bin/env bash
# Runs every fuzz target of a clang fuzz build, sharing the time between them, each starting
# from its corpus (seeded with the test modules and the intro's music).
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}"
seconds="${2:-60}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
targets=(module_fuzz module_check_fuzz)
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
for target in "${targets[@]}"; do
  corpus="$build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  "$build/fuzz/module_fuzz_seeds" "$corpus" "$root/assets/music/moonpost.mod"
  dict=()
  [ "$target" = module_fuzz ] && dict=(-dict="$root/fuzz/module.dict")
  echo "fuzz: $target for $share s" >&2
  "$build/fuzz/$target" -max_total_time="$share" -max_len=131072 -timeout=10 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$build/fuzz/$target-" "$corpus"
done
