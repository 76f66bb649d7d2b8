#!/usr/bin/env bash
# Builds the SDK, installs it into a local prefix, builds examples/ against the installed package
# and runs the example host program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
prefix=$PWD/build-demo/prefix
cmake -S . -B build-demo/sdk -DCMAKE_BUILD_TYPE=Release -DMOBRIX_BUILD_TESTS=OFF -DMOBRIX_BUILD_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build build-demo/sdk -j "$jobs"
cmake --install build-demo/sdk
cmake -S examples -B build-demo/examples -DCMAKE_PREFIX_PATH="$prefix"
cmake --build build-demo/examples -j "$jobs"
# The demo keeps its preference file beside the build instead of the user's own config.
XDG_CONFIG_HOME="$PWD/build-demo/config" ./build-demo/examples/mobrix_example_host "$@"
