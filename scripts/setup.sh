#!/usr/bin/env bash
# Installs the Debian packages Mobrix needs to build, test and benchmark, when any is missing.
set -euo pipefail
packages=(g++ cmake make pkg-config libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
          python3 python3-graphql-core python3-jinja2 libcpp-httplib-dev
          libgtest-dev libgmock-dev libbenchmark-dev locales
          libsystemd-dev dbus-daemon)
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

# The tests read numbers and dates under a locale with a decimal comma, to show the process
# locale never changes what goes over the wire.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null || echo "setup: could not generate de_DE.UTF-8; the locale tests will skip" >&2
fi
