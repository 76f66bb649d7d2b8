#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/fuzz_*.cpp) with clang++, AddressSanitizer and UBSan,
# and runs each for a bounded time from its seeds (tests/fuzz/seeds/<target>/) with its dictionary
# (tests/fuzz/<target>.dict) when there is one. Every target in tests/fuzz is picked up. Exits
# quietly (0) when clang++ is missing.
#   scripts/fuzz.sh                      20 seconds per target
#   FUZZ_TIME=120 scripts/fuzz.sh        longer runs
#   FUZZ_RUNS=100000 scripts/fuzz.sh     a fixed number of executions per target instead
#   FUZZ_COVERAGE=1 scripts/fuzz.sh      also write the covered functions of each run to
#                                        build-fuzz/<target>.coverage.txt
#   scripts/fuzz.sh fuzz_rest_answers    only the named targets
#   FUZZ_BUILD_DIR=build-asan scripts/fuzz.sh
#                                        the targets of a tree configured already with -DMOBRIX_FUZZ=ON
#                                        (scripts/test.sh's clang ASan + UBSan tree, which has them)
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "fuzz.sh: $CXX not found, skipping the fuzz targets" >&2
  exit 0
fi

out=${FUZZ_BUILD_DIR:-build-fuzz}
bin=$out/tests/fuzz
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  grep -q '^MOBRIX_FUZZ:BOOL=ON$' "$out/CMakeCache.txt" 2>/dev/null ||
    { echo "fuzz.sh: $out is not a tree configured with -DMOBRIX_FUZZ=ON" >&2; exit 1; }
else
  # -O1 with line tables, as libFuzzer builds usually are: fast enough to run, cheap to compile.
  cmake -S . -B "$out" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOBRIX_FUZZ=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
        -DMOBRIX_BUILD_TESTS=OFF -DMOBRIX_BUILD_BENCH=OFF >/dev/null
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in tests/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$out" -j "$jobs" --target "${targets[@]}"

for target in "${targets[@]}"; do
  echo "== $target"
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  if [ -d "tests/fuzz/seeds/$target" ]; then cp -n "tests/fuzz/seeds/$target"/* "$corpus"/ 2>/dev/null || true; fi
  args=(-print_final_stats=1)
  if [ -n "${FUZZ_RUNS:-}" ]; then args+=(-runs="$FUZZ_RUNS"); else args+=(-max_total_time="${FUZZ_TIME:-20}"); fi
  if [ -f "tests/fuzz/$target.dict" ]; then args+=(-dict="tests/fuzz/$target.dict"); fi
  if [ -n "${FUZZ_COVERAGE:-}" ]; then
    status=0
    "$bin/$target" "${args[@]}" -print_coverage=1 "$corpus" > "$out/$target.log" 2>&1 || status=$?
    grep -v -E '^(COVERED_FUNC|UNCOVERED_FUNC|  UNCOVERED_PC)' "$out/$target.log" | tail -n 30
    grep -E '^COVERED_FUNC' "$out/$target.log" > "$out/$target.coverage.txt" || true
    [ "$status" -eq 0 ] || exit "$status"
  else
    "$bin/$target" "${args[@]}" "$corpus"
  fi
done
