#!/usr/bin/env bash
# Installs the SDK as a static and as a shared library and builds the example host program
# (examples/) against each installed package, once through the CMake package and once through
# pkg-config, then runs each build of it. Also checks that the shared library carries a versioned
# soname, that no test hook reached either library, that no internal header was installed and that
# every installed header compiles on its own against the installed tree (of the generated GraphQL
# headers, which share a few templates, the first of each folder; HEADERS=all takes every one).
#   scripts/package_check.sh [STATIC_BUILD_DIR]
# With a build directory (e.g. build/ of scripts/test.sh), its library is installed as the static
# package instead of building one more.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
out=$PWD/build-package
rm -rf "$out/static" "$out/shared" "$out/examples-"*

sdk() {  # kind (static|shared), build dir
  local kind=$1 dir=$2 shared=OFF
  [ "$kind" = shared ] && shared=ON
  if [ ! -f "$dir/CMakeCache.txt" ] || [ "$kind" = shared ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
          -DMOBRIX_BUILD_TESTS=OFF -DMOBRIX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target mobrix
  fi
  cmake --install "$dir" --prefix "$out/$kind" >/dev/null
}

sdk static "${1:-$out/static-sdk}"
sdk shared "$out/shared-sdk"

libdir_of() { find "$1" -name "libmobrix.*" -printf '%h\n' | head -n1; }
static_lib=$(libdir_of "$out/static")/libmobrix.a
shared_dir=$(libdir_of "$out/shared")
test -f "$static_lib"
soname=$(objdump -p "$shared_dir/libmobrix.so" | awk '/SONAME/ {print $2}')
echo "package_check: shared library soname $soname"
case "$soname" in libmobrix.so.[0-9]*) ;; *) echo "package_check: no versioned soname" >&2; exit 1 ;; esac

# Test hooks live in the test build only.
for lib in "$static_lib" "$shared_dir/libmobrix.so"; do
  if nm -C --defined-only "$lib" 2>/dev/null | grep -E ' (mobrix::platform::testing|mobrix::testing)::' >/dev/null; then
    echo "package_check: $lib defines test hooks" >&2
    exit 1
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

for kind in static shared; do
  prefix=$out/$kind
  # The CMake package.
  cmake -S examples -B "$out/examples-$kind-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/examples-$kind-cmake" -j "$jobs"
  # The pkg-config file, as a Makefile-based host would use it.
  pc_dir=$(dirname "$(find "$prefix" -name mobrix.pc)")
  link_extra=()
  [ "$kind" = shared ] && link_extra=("-Wl,-rpath,$shared_dir")
  mkdir -p "$out/examples-$kind-pkgconfig"
  # shellcheck disable=SC2046
  ${CXX:-c++} examples/example_host.cpp -o "$out/examples-$kind-pkgconfig/mobrix_example_host" \
      $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs mobrix) "${link_extra[@]}"
  for exe in "$out/examples-$kind-cmake/mobrix_example_host" "$out/examples-$kind-pkgconfig/mobrix_example_host"; do
    if [ "$kind" = shared ]; then
      linked=$(ldd "$exe")
      case "$linked" in *"$shared_dir/libmobrix.so"*) ;; *) echo "package_check: $exe does not use the shared library" >&2; exit 1 ;; esac
    fi
    XDG_CONFIG_HOME="$out/config-$kind" "$exe" >/dev/null
  done
  echo "package_check: example built and ran against the $kind package (CMake and pkg-config)"
done
