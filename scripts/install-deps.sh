#!/bin/sh
# Installs the Debian packages that building and testing dubrec needs, when missing.
set -eu

PACKAGES="g++ cmake ninja-build pkg-config make
  googletest libgtest-dev libbenchmark-dev
  libpng-dev libsdl2-dev
  xvfb xdotool x11-apps imagemagick
  libcap2-bin util-linux
  clang libclang-rt-14-dev clang-format
  groff-base man-db bash-completion dpkg-dev file"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "Please install these Debian packages as root:$missing" >&2
  exit 1
fi
$SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
