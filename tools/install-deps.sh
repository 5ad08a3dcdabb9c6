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
  python3-feedparser nodejs
)
# The mail servers the mail tests start on loopback ports of their own; the packages' own
# services must not keep running.
mail_packages=(exim4-daemon-light dovecot-core dovecot-pop3d)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# The page audit's rules come from the npm registry, pinned in tools/axe/package-lock.json; a
# nodejs that brings its own npm needs no Debian npm (the two would conflict).
axe_rules() {
  local dir
  dir="$(cd "$(dirname "$0")" && pwd)/axe"
  [ -f "$dir/node_modules/axe-core/axe.min.js" ] && return 0
  npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
}

missing=()
for p in "${packages[@]}" "${mail_packages[@]}"; do
  installed "$p" || missing+=("$p")
done
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  axe_rules
  exit 0
fi

mail_missing=0
for p in "${mail_packages[@]}"; do
  installed "$p" || mail_missing=1
done

# exim4 replaces whatever other mail server is installed: stop and name it instead.
if [ "$mail_missing" -eq 1 ]; then
  others=$(dpkg-query -W -f='${Package} ${Status} ${Provides}\n' 2>/dev/null |
    awk '/install ok installed/ && /mail-transport-agent/ && $1 !~ /^exim4-daemon-light$/ {print $1}' | tr '\n' ' ')
  if [ -n "$others" ]; then
    echo "install-deps: another mail server is installed (${others% }); the tests need exim4-daemon-light," \
      "which would replace it. Remove it yourself or install exim4-daemon-light by hand." >&2
    exit 1
  fi
fi

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

# Installing starts the mail services; the tests start their own servers, so stop and disable
# the packages' ones: nothing of theirs may keep listening on ports 25 or 110.
if [ "$mail_missing" -eq 1 ]; then
  for service in exim4 dovecot; do
    if [ -d /run/systemd/system ]; then
      $sudo systemctl disable --now "$service" || true
    else
      $sudo service "$service" stop || true
      $sudo update-rc.d "$service" disable >/dev/null 2>&1 || true
    fi
  done
fi

axe_rules
