#!/usr/bin/env bash
# Installs the SDK as a static and as a shared library and builds the example host program
# (examples/) against each installed package, once through the CMake package and once through
# pkg-config, then runs each build of it. Also checks that the shared library carries a versioned
# soname, that no test hook and nothing of the sandbox reached either library, that no internal
# header was installed and that every installed header compiles on its own against the installed
# tree (of the generated GraphQL headers, which share a few templates, the first of each folder;
# HEADERS=all takes every one), that the core package installs no sandbox file, and that the
# package component "sandbox", installed on top, gives mobrix::sandbox: with it the road program
# (examples/offline_road.cpp) is built and, for every SDK build whose hosts point at the sandbox,
# run without any test hook.
#   scripts/package_check.sh [STATIC_BUILD_DIR]
# With a build directory (e.g. build/ of scripts/test.sh), its library is installed as the static
# package instead of building one more (its hosts are the test build's, so the road is only built).
# The SDK builds made here point their hosts at the sandbox on ports PACKAGE_SANDBOX_PORT_BASE+1..6
# (default 28450, apart from the demo's).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
port_base=${PACKAGE_SANDBOX_PORT_BASE:-28450}
out=$PWD/build-package
rm -rf "$out/static" "$out/shared" "$out/examples-"* "$out/config-"*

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

libdir_of() { find "$1" -name "libmobrix.*" -printf '%h\n' | head -n1; }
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
if find "$include_dir" -path '*/internal/*' | grep . >&2; then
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
    headers+=$'\n'$(cd "$include_dir" && find "mobrix/graphql/$folder" -name '*.hpp' | sort | head -n1)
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

build_examples() {  # kind, build dir
  cmake -S examples -B "$2" -DCMAKE_PREFIX_PATH="$out/$1" >/dev/null
  cmake --build "$2" -j "$jobs"
}

for kind in static shared; do
  prefix=$out/$kind
  # The core package alone: no sandbox file, and the examples build without the road.
  if find "$prefix" -iname '*sandbox*' | grep -q .; then fail "the core $kind package installs sandbox files"; fi
  build_examples "$kind" "$out/examples-$kind-core"
  test ! -e "$out/examples-$kind-core/mobrix_offline_road" || fail "the road was built without the sandbox component"
  # The pkg-config file, as a Makefile-based host would use it.
  pc_dir=$(dirname "$(find "$prefix" -name mobrix.pc)")
  link_extra=()
  [ "$kind" = shared ] && link_extra=("-Wl,-rpath,$shared_dir")
  mkdir -p "$out/examples-$kind-pkgconfig"
  # shellcheck disable=SC2046
  ${CXX:-c++} examples/example_host.cpp -o "$out/examples-$kind-pkgconfig/mobrix_example_host" \
      $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs mobrix) "${link_extra[@]}"
  for exe in "$out/examples-$kind-core/mobrix_example_host" "$out/examples-$kind-pkgconfig/mobrix_example_host"; do
    if [ "$kind" = shared ]; then
      linked=$(ldd "$exe")
      case "$linked" in *"$shared_dir/libmobrix.so"*) ;; *) fail "$exe does not use the shared library" ;; esac
    fi
    XDG_CONFIG_HOME="$out/config-$kind" "$exe" >/dev/null
  done
  echo "package_check: example built and ran against the $kind package (CMake and pkg-config)"

  # The sandbox component on top: find_package(Mobrix COMPONENTS sandbox) gives mobrix::sandbox.
  sdk_dir=$static_dir
  [ "$kind" = shared ] && sdk_dir=$out/shared-sdk
  cmake --install "$sdk_dir" --prefix "$prefix" --component sandbox >/dev/null
  build_examples "$kind" "$out/examples-$kind"
  test -x "$out/examples-$kind/mobrix_offline_road" || fail "the road was not built with the sandbox component"
  if grep -q "^MOBRIX_SANDBOX_PORT_BASE:STRING=[0-9]" "$sdk_dir/CMakeCache.txt"; then
    XDG_CONFIG_HOME="$out/config-$kind-road" "$out/examples-$kind/mobrix_offline_road" > "$out/road-$kind.log" ||
      { cat "$out/road-$kind.log"; fail "the road failed against the $kind package"; }
    echo "package_check: $(tail -n1 "$out/road-$kind.log") ($kind package with its sandbox component)"
  else
    echo "package_check: road built against the $kind package (its hosts are not the sandbox's, so not run)"
  fi
done
