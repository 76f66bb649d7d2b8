#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the test suite.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/ (clang++
#                                when present, which also builds the fuzz targets there)
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/ of the suites where threads meet
#                                (clang++ when its ThreadSanitizer runs here)
#   scripts/test.sh --package    the example built against the installed static and shared SDK
#   scripts/test.sh --all        plain, package, fuzz (with clang), sanitizers (what CI runs)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

# CPU seconds (user + sys) of every finished child of this shell so far.
children_cpu() {
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%.1f", ($16 + $17) / tick }' "/proc/$$/stat"
}

# Runs one stage and says what it took: the wall time, and the CPU time of everything it ran, which
# on a shared or a 2-core machine tells more than the wall time. A stage that fails says it too.
stage_name='' stage_start=0 stage_cpu=0
stage_took() {  # [what]
  [ -n "$stage_name" ] || return 0
  echo "test.sh: $stage_name${1:+ ($1)} took $((SECONDS - stage_start)) s wall," \
       "$(awk -v a="$stage_cpu" -v b="$(children_cpu)" 'BEGIN { printf "%.0f", b - a }') s CPU"
  stage_name=''
}
trap 'stage_took failed' EXIT
stage() {  # name, command...
  stage_name=$1 stage_start=$SECONDS stage_cpu=$(children_cpu)
  shift
  "$@"
  stage_took
}

run_suite() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOBRIX_WERROR=$werror "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# Line tables only (-g1): enough for a debugger's backtrace and a sanitizer's report, and much cheaper
# to compile than full debug info in template-heavy code.
plain_flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# Sanitizer trees compile at -O1 with line tables only: the checks need neither full optimisation nor
# full debug info (reports still name functions, files and lines), and on a 2-core CI machine these
# trees cost more than the plain one.
sanitizer_flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

# The ASan + UBSan tree. With clang++ it is also the fuzz tree: the library and the suite get
# libFuzzer's coverage instrumentation besides the sanitizers (which the suite does not notice), and
# the fuzz targets link against the same objects, so CI builds the library once for both and
# compiles the whole suite with clang++ as well as with g++. Without clang++, g++ and no fuzzing.
run_asan() {
  local compiler=()
  if command -v clang++ >/dev/null 2>&1; then compiler=(-DCMAKE_CXX_COMPILER=clang++ -DMOBRIX_FUZZ=ON); fi
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-asan "${sanitizer_flags[@]}" "${compiler[@]}" -DMOBRIX_SANITIZE=ON -DMOBRIX_BUILD_BENCH=OFF
}

# The HTTP I/O thread, the notification centre's background thread, the sandbox's listeners and
# every test that posts from several threads meet in these suites.
# clang++ builds it where its ThreadSanitizer runs on this machine (it compiles the instrumented
# tree faster than g++, and precompiles the test headers); g++ elsewhere.
run_tsan() {
  local compiler=()
  if command -v clang++ >/dev/null 2>&1 && clang_tsan_runs; then compiler=(-DCMAKE_CXX_COMPILER=clang++); fi
  TSAN_OPTIONS=halt_on_error=1 run_suite build-tsan "${sanitizer_flags[@]}" "${compiler[@]}" -DMOBRIX_SANITIZE_THREAD=ON \
    -DMOBRIX_BUILD_BENCH=OFF "-DMOBRIX_TEST_SUITES=platform;backend;vehicle;graphql;sandbox"
}

# Some kernels lay out memory in a way an older ThreadSanitizer runtime refuses at start-up.
clang_tsan_runs() {
  local dir
  dir=$(mktemp -d)
  printf '#include <thread>\nint main() { std::thread([] {}).join(); }\n' >"$dir/probe.cpp"
  local ok=1
  if clang++ -fsanitize=thread -pthread "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1 && "$dir/probe" >/dev/null 2>&1; then
    ok=0
  fi
  rm -rf "$dir"
  return $ok
}

mode=${1:-plain}
case "$mode" in
  plain|"") run_suite build "${plain_flags[@]}" ;;
  --sanitize) run_asan ;;
  --tsan) run_tsan ;;
  --package) bash scripts/package_check.sh ;;
  --all)
    stage plain run_suite build "${plain_flags[@]}"
    # The example against the installed package, static (the plain build's library) and shared. The
    # shared library is a Release build like the demo's (-O3, where g++ warns of things -O2 does not
    # see): in CI a warning there, or in the examples, fails the run as well.
    package_env=()
    [ $werror = ON ] && package_env=(env "CXXFLAGS=${CXXFLAGS:-} -Werror")
    stage package "${package_env[@]}" bash scripts/package_check.sh build
    stage asan run_asan
    # The fuzz targets of the parsers of outside bytes, built in the ASan + UBSan tree, each for a
    # bounded time, where clang++ is present.
    if command -v clang++ >/dev/null 2>&1; then FUZZ_BUILD_DIR=build-asan stage fuzz bash scripts/fuzz.sh; fi
    stage tsan run_tsan
    ;;
  *) echo "usage: $0 [--sanitize|--tsan|--all]" >&2; exit 2 ;;
esac
