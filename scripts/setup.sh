#!/usr/bin/env bash
# Installs the Debian packages Mobrix needs to build, test and benchmark, when any is missing.
#   scripts/setup.sh                 also the npm packages of the GraphQL peer suite (tests/peer)
#   scripts/setup.sh --no-peer-suite without them (the demo needs no npm and no network)
set -euo pipefail
peer_suite=1
[ "${1:-}" = "--no-peer-suite" ] && peer_suite=0
packages=(g++ cmake make pkg-config libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
          python3 python3-graphql-core python3-jinja2 libcpp-httplib-dev
          libgtest-dev libgmock-dev libbenchmark-dev locales
          libsystemd-dev libutf8proc-dev dbus-daemon)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The GraphQL peer suite runs a GraphQL server from npm: Debian's Node.js and npm, unless a Node.js
# is installed already.
if [ $peer_suite = 1 ]; then
  command -v node >/dev/null 2>&1 || command -v nodejs >/dev/null 2>&1 || missing+=(nodejs npm)
  command -v npm >/dev/null 2>&1 || [[ " ${missing[*]} " == *" npm "* ]] || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests read numbers and dates under a locale with a decimal comma, to show the process
# locale never changes what goes over the wire.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null || echo "setup: could not generate de_DE.UTF-8; the locale tests will skip" >&2
fi

# The peer suite's npm packages, exactly as tests/peer/package-lock.json pins them, without running
# their install scripts (none is needed). Installed again only when the pins change, so a machine
# that has them needs no network.
[ $peer_suite = 1 ] || exit 0
peer_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/peer"
peer_pins=$(cat "$peer_dir/package.json" "$peer_dir/package-lock.json" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$peer_dir/node_modules/.mobrix-pins" 2>/dev/null)" != "$peer_pins" ]; then
  echo "setup: installing the npm packages of tests/peer"
  if (cd "$peer_dir" && npm ci --ignore-scripts --no-audit --no-fund); then
    echo "$peer_pins" > "$peer_dir/node_modules/.mobrix-pins"
  else
    rm -rf "$peer_dir/node_modules"
    echo "setup: could not install the npm packages of tests/peer; the GraphQL peer suite will skip" >&2
  fi
fi
