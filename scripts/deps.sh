#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the programs and the tests need
# (only what is missing; uses sudo when not root).
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build lld pkg-config python3
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5sql5-mysql libqt5serialport5-dev
  libsodium-dev libcurl4-openssl-dev libmariadb-dev
  mariadb-server mariadb-client
  socat python3-pyftpdlib xvfb xauth
  cups-daemon cups-client cups-filters-core-drivers printer-driver-cups-pdf poppler-utils
  qttranslations5-l10n galera-4
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" > /tmp/zuv-apt.log 2>&1 \
  || { tail -30 /tmp/zuv-apt.log >&2; exit 1; }
# The packaged server must not hold the default port or start with the machine.
if command -v systemctl > /dev/null 2>&1 && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now mariadb > /dev/null 2>&1 || true
fi
