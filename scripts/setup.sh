#!/usr/bin/env bash
# Installs what the build needs and is missing (Debian packages).
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsqlite3-dev libgtest-dev libgmock-dev libcli11-dev
          nlohmann-json3-dev libbenchmark-dev clang libclang-rt-14-dev libmsgpack-cxx-dev
          libprotobuf-dev make file dpkg-dev libsodium-dev
          chromium nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# libmsgpack-cxx-dev is called libmsgpack-dev on older releases.
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
