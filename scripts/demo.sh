#!/usr/bin/env bash
# The whole road, offline: builds the SDK with every backend host pointed at the sandbox on this
# machine (https://localhost:<port>, a build setting), installs it and its sandbox component into
# build-demo/prefix, builds examples/ against the installed package and runs the road program,
# which starts the sandbox, trusts its CA through SSL_CERT_FILE and prints the ordered event log.
# No network and no Bluetooth hardware are used.
#   scripts/demo.sh                 the road (examples/offline_road.cpp)
#   scripts/demo.sh --tour [ARGS]   the example host program (examples/example_host.cpp) instead;
#                                   --bluez [SECS] alone is short for --tour --bluez [SECS]
# MOBRIX_SANDBOX_PORT_BASE (default 28440) moves the sandbox's six ports (base+1 .. base+6);
# JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --no-peer-suite
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Below Linux's range of ephemeral ports (32768-60999), so no outgoing connection holds them.
port_base=${MOBRIX_SANDBOX_PORT_BASE:-28440}
prefix=$PWD/build-demo/prefix
cmake -S . -B build-demo/sdk -DCMAKE_BUILD_TYPE=Release -DMOBRIX_BUILD_TESTS=OFF -DMOBRIX_BUILD_BENCH=OFF \
      -DMOBRIX_SANDBOX_PORT_BASE="$port_base" -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build build-demo/sdk -j "$jobs" --target mobrix mobrix_sandbox
rm -rf "$prefix"
cmake --install build-demo/sdk
cmake --install build-demo/sdk --component sandbox
cmake -S examples -B build-demo/examples -DCMAKE_PREFIX_PATH="$prefix"
cmake --build build-demo/examples -j "$jobs"
# The demo keeps its preference file beside the build instead of the user's own config, and starts
# each run from an empty one.
rm -rf build-demo/config
case "${1:-}" in
  "") XDG_CONFIG_HOME="$PWD/build-demo/config" ./build-demo/examples/mobrix_offline_road ;;
  --tour) shift; XDG_CONFIG_HOME="$PWD/build-demo/config" ./build-demo/examples/mobrix_example_host "$@" ;;
  # The tour's own options also name the tour.
  --bluez|--login) XDG_CONFIG_HOME="$PWD/build-demo/config" ./build-demo/examples/mobrix_example_host "$@" ;;
  *) echo "usage: $0 [--tour [--bluez [SECS] | --login UID]]" >&2; exit 2 ;;
esac
