#!/usr/bin/env bash
# Installs the Debian packages Mobrix needs to build, test and benchmark, when any is missing.
set -euo pipefail
packages=(g++ cmake make pkg-config libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
          python3 python3-graphql-core python3-jinja2 libcpp-httplib-dev
          libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
