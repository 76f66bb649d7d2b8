#!/usr/bin/env bash
# Installs the SDK as a static and as a shared library and builds hosts against each installed
# package the way the README tells a host developer to, none of them setting a C++ standard of its
# own in CMake: a host whose CMakeLists.txt is the README's snippet around one executable (the
# package carries C++20), and hosts built by `c++ -std=... $(pkg-config --cflags --libs ...)` with
# the standard on their own command line (the .pc files force none: C++20 for the static package,
# C++23 for the shared one), then runs them. Also checks that the shared library carries a
# versioned soname, that no test hook and nothing of the sandbox reached either library, that no
# internal header was installed and that every installed header compiles on its own against the
# installed tree (of the generated GraphQL headers, which share a few templates, the first of each
# folder; HEADERS=all takes every one), that the core package installs no sandbox file, and that
# the package component "sandbox", installed on top, gives mobrix::sandbox and mobrix-sandbox.pc:
# with each the road program (examples/offline_road.cpp) is built and, for every SDK build whose
# hosts point at the sandbox, run without any test hook.
#   scripts/package_check.sh [STATIC_BUILD_DIR]
# With a build directory (e.g. build/ of scripts/test.sh), its library is installed as the static
# package instead of building one more (its hosts are the test build's, so the road is only built).
# The SDK builds made here point their hosts at the sandbox on ports PACKAGE_SANDBOX_PORT_BASE+1..6
# (default 28450, apart from the demo's). CXX picks the compiler of the pkg-config hosts.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
port_base=${PACKAGE_SANDBOX_PORT_BASE:-28450}
out=$PWD/build-package
rm -rf "$out/static" "$out/shared" "$out/examples-"* "$out/host-"* "$out/road-"* "$out/config-"*

fail() { echo "package_check: $*" >&2; exit 1; }

sdk() {  # kind (static|shared), build dir
  local kind=$1 dir=$2 shared=OFF
  [ "$kind" = shared ] && shared=ON
  if [ ! -f "$dir/CMakeCache.txt" ] || [ "$kind" = shared ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
          -DMOBRIX_BUILD_TESTS=OFF -DMOBRIX_BUILD_BENCH=OFF -DMOBRIX_SANDBOX_PORT_BASE="$port_base" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs" --target mobrix mobrix_sandbox
  cmake --install "$dir" --prefix "$out/$kind" >/dev/null
}

static_dir=${1:-$out/static-sdk}
sdk static "$static_dir"
sdk shared "$out/shared-sdk"

# sed reads its whole input: under pipefail, head would leave the writer to die of SIGPIPE.
libdir_of() { find "$1" -name "libmobrix.*" -printf '%h\n' | sed -n 1p; }
static_lib=$(libdir_of "$out/static")/libmobrix.a
shared_dir=$(libdir_of "$out/shared")
test -f "$static_lib"
soname=$(objdump -p "$shared_dir/libmobrix.so" | awk '/SONAME/ {print $2}')
echo "package_check: shared library soname $soname"
case "$soname" in libmobrix.so.[0-9]*) ;; *) fail "no versioned soname" ;; esac

# Test hooks live in the test build only; the sandbox is a library of its own.
for lib in "$static_lib" "$shared_dir/libmobrix.so"; do
  if nm -C --defined-only "$lib" 2>/dev/null | grep -E ' (mobrix::platform::testing|mobrix::testing)::' >/dev/null; then
    fail "$lib defines test hooks"
  fi
  if nm -C --defined-only "$lib" 2>/dev/null | grep -E ' mobrix::sandbox::' >/dev/null; then
    fail "$lib holds sandbox code"
  fi
done

# The installed headers are the public surface: no internal/ folder, and each one complete by
# itself, so a host can include any of them first.
include_dir=$out/static/include
if [ -n "$(find "$include_dir" -path '*/internal/*' -print -quit)" ]; then
  find "$include_dir" -path '*/internal/*' >&2
  echo "package_check: internal headers were installed" >&2
  exit 1
fi
headers=$(cd "$include_dir" && find mobrix -name '*.hpp' ! -path 'mobrix/graphql/enums/*' \
          ! -path 'mobrix/graphql/inputs/*' ! -path 'mobrix/graphql/operations/*' | sort)
for folder in enums inputs/arguments inputs/creates inputs/filters inputs/scalar_filters inputs/updates \
              inputs/nested_updates operations; do
  [ -d "$include_dir/mobrix/graphql/$folder" ] || continue
  if [ "${HEADERS:-}" = all ]; then
    headers+=$'\n'$(cd "$include_dir" && find "mobrix/graphql/$folder" -name '*.hpp' | sort)
  else
    headers+=$'\n'$(cd "$include_dir" && find "mobrix/graphql/$folder" -name '*.hpp' | sort | sed -n 1p)
  fi
done
nlohmann_flags=$(pkg-config --cflags nlohmann_json 2>/dev/null || true)
# shellcheck disable=SC2086
if ! printf '%s\n' $headers | xargs -P "$jobs" -I{} sh -c \
    'echo "#include \"{}\"" | ${CXX:-c++} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -x c++ -I"$1" $2 - ||
     { echo "package_check: {} does not compile on its own" >&2; exit 255; }' _ "$include_dir" "$nlohmann_flags"; then
  exit 1
fi
# shellcheck disable=SC2086
echo "package_check: $(printf '%s\n' $headers | wc -l) installed headers compile on their own," \
     "no internal header installed"

# A host exactly as the README shows it: one executable and the README's first CMake snippet, with
# no C++ standard of its own.
readme_host() {  # kind, dir
  local dir=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  cp examples/example_host.cpp "$dir/main.cpp"
  {
    echo "cmake_minimum_required(VERSION 3.25)"
    echo "project(MyHost LANGUAGES CXX)"
    echo "add_executable(my_host main.cpp)"
    awk '/^```cmake$/ { inside = 1; next } inside && /^```$/ { exit } inside' README.md
  } > "$dir/CMakeLists.txt"
  grep -q 'mobrix::mobrix' "$dir/CMakeLists.txt" || fail "README.md shows no CMake snippet for a host"
  if grep -qiE 'CXX_STANDARD|cxx_std_' "$dir/CMakeLists.txt"; then fail "the README's snippet sets a C++ standard"; fi
  cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$out/$1" >/dev/null
  cmake --build "$dir/build" -j "$jobs"
}

for kind in static shared; do
  prefix=$out/$kind
  # The core package alone: no sandbox file, and examples/ configures without the road.
  if [ -n "$(find "$prefix" -iname '*sandbox*' -print -quit)" ]; then fail "the core $kind package installs sandbox files"; fi
  cmake -S examples -B "$out/examples-$kind-core" -DCMAKE_PREFIX_PATH="$prefix" > "$out/examples-$kind-core.log"
  grep -q "mobrix_offline_road is not built" "$out/examples-$kind-core.log" ||
    fail "examples/ would build the road without the sandbox component"
  readme_host "$kind" "$out/host-$kind-cmake"
  # The pkg-config files, as a Makefile-based host would use them: the standard is the host's.
  pc_dir=$(dirname "$(find "$prefix" -name mobrix.pc)")
  pc() { PKG_CONFIG_PATH="$pc_dir" pkg-config "$@"; }
  case " $(pc --cflags mobrix) " in *" -std="*) fail "mobrix.pc forces a C++ standard" ;; esac
  std=c++20
  [ "$kind" = shared ] && std=c++2b  # C++23, as g++ 12 and clang 14 both spell it
  link_extra=()
  [ "$kind" = shared ] && link_extra=("-Wl,-rpath,$shared_dir")
  mkdir -p "$out/host-$kind-pkgconfig"
  # shellcheck disable=SC2046
  ${CXX:-c++} -std=$std ${CXXFLAGS:-} examples/example_host.cpp -o "$out/host-$kind-pkgconfig/my_host" \
      $(pc --cflags --libs mobrix) "${link_extra[@]}"
  for exe in "$out/host-$kind-cmake/build/my_host" "$out/host-$kind-pkgconfig/my_host"; do
    if [ "$kind" = shared ]; then
      linked=$(ldd "$exe")
      case "$linked" in *"$shared_dir/libmobrix.so"*) ;; *) fail "$exe does not use the shared library" ;; esac
    fi
    XDG_CONFIG_HOME="$out/config-$kind" "$exe" >/dev/null
  done
  echo "package_check: host built and ran against the $kind package (README's CMake snippet; pkg-config, -std=$std)"

  # The sandbox component on top: find_package(Mobrix COMPONENTS sandbox) gives mobrix::sandbox,
  # and mobrix-sandbox.pc lies beside mobrix.pc.
  sdk_dir=$static_dir
  [ "$kind" = shared ] && sdk_dir=$out/shared-sdk
  cmake --install "$sdk_dir" --prefix "$prefix" --component sandbox >/dev/null
  cmake -S examples -B "$out/examples-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/examples-$kind" -j "$jobs" --target mobrix_offline_road
  test -f "$pc_dir/mobrix-sandbox.pc" || fail "the sandbox component installs no mobrix-sandbox.pc"
  mkdir -p "$out/road-$kind-pkgconfig"
  # shellcheck disable=SC2046
  ${CXX:-c++} -std=$std ${CXXFLAGS:-} examples/offline_road.cpp -o "$out/road-$kind-pkgconfig/mobrix_offline_road" \
      $(pc --cflags --libs mobrix-sandbox) "${link_extra[@]}"
  roads=("$out/examples-$kind/mobrix_offline_road" "$out/road-$kind-pkgconfig/mobrix_offline_road")
  if grep -q "^MOBRIX_SANDBOX_PORT_BASE:STRING=[0-9]" "$sdk_dir/CMakeCache.txt"; then
    for road in "${roads[@]}"; do
      rm -rf "$out/config-$kind-road"
      XDG_CONFIG_HOME="$out/config-$kind-road" "$road" > "$out/road-$kind.log" ||
        { cat "$out/road-$kind.log"; fail "$road failed against the $kind package"; }
    done
    echo "package_check: $(tail -n1 "$out/road-$kind.log") ($kind package with its sandbox component, CMake and pkg-config)"
  else
    echo "package_check: road built against the $kind package, CMake and pkg-config (its hosts are not the sandbox's, so not run)"
  fi
done
