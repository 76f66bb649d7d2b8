#!/usr/bin/env bash
# The whole road, offline: builds the SDK with every backend host pointed at the sandbox on this
# machine (https://localhost:<port>, a build setting), installs it and its sandbox component into
# build-demo/prefix, builds examples/ against the installed package and runs the road program,
# which starts the sandbox, trusts its CA through SSL_CERT_FILE and prints the ordered event log.
# No network and no Bluetooth hardware are used.
#   scripts/demo.sh                          the road (examples/offline_road.cpp)
#   scripts/demo.sh --tour [--bluez [SECS]]  the example host program (examples/example_host.cpp)
#                                            instead; --bluez [SECS] alone is short for it
#   scripts/demo.sh --help                   the usage, building nothing
# MOBRIX_SANDBOX_PORT_BASE (default 28440) moves the sandbox's six ports (base+1 .. base+6);
# JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'TEXT'
usage: scripts/demo.sh [--tour [--bluez [SECS]] | --bluez [SECS] | --help]
  (no option)     the whole road of a rider, offline, with its ordered event log
  --tour          the example host instead: event bus, preferences, GraphQL, booking dates
  --bluez [SECS]  the tour, also scanning for Tbit boxes through bluetoothd (5 s)
  --help          this text
MOBRIX_SANDBOX_PORT_BASE=<port> moves the sandbox's six ports (default 28440: 28441-28446);
JOBS=<n> sets the build's parallel jobs.
TEXT
}

# The arguments first: a wrong one (or --help) builds nothing.
program=mobrix_offline_road
tour_args=()
case "${1:-}" in
  "") [ $# -eq 0 ] || { usage >&2; exit 2; } ;;
  -h|--help) usage; exit 0 ;;
  --tour) shift; program=mobrix_example_host ;;
  --bluez) program=mobrix_example_host ;;
  *) usage >&2; exit 2 ;;
esac
if [ "$program" = mobrix_example_host ] && [ $# -gt 0 ]; then
  # The tour's one option against this build: the Bluetooth scan. (Its --login needs a backend
  # that answers, and this build's backends are the sandbox, which only the road starts.)
  if [ "$1" != --bluez ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && ! [[ $2 =~ ^[0-9]+$ ]]; }; then
    usage >&2
    exit 2
  fi
  tour_args=("$@")
fi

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
XDG_CONFIG_HOME="$PWD/build-demo/config" "./build-demo/examples/$program" "${tour_args[@]}"
