#!/usr/bin/env bash
# Installs every build, test and benchmark dependency (Debian 12, as root). Safe to run again.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libzip-dev zip unzip rsync
      libsodium-dev libbenchmark-dev p7zip-full time hyperfine rclone strace
      qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libgl-dev xvfb xauth trayer fonts-dejavu-core
      exfat-fuse exfatprogs)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
