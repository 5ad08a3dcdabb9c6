#!/usr/bin/env bash
# Installs the Debian packages the build, tests and `make run` need; quick when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config mold
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  python3 openssl curl lighttpd wrk libc-bin libxml2-utils
  chromium python3-html5lib python3-websocket python3-tinycss2 fonts-ipafont-gothic fonts-ipafont-mincho
  python3-feedparser
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
