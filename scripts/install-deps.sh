#!/usr/bin/env bash
# Installs what the build and the tests need, once: Debian packages that are
# missing, then the web interface's npm modules from the committed lock file.
# Quiet when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config
  nlohmann-json3-dev zlib1g-dev libdeflate-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libbrotli-dev brotli
  libspdlog-dev libfmt-dev libasio-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox minisign zip unzip chromium webkit2gtk-driver
  postgresql-15
  clang-19 libclang-rt-19-dev clang-tidy-19 clang-format
  # llvm-symbolizer, which names the functions and lines of a sanitizer's report.
  llvm
  # The install tree and the Debian package: the icon's sizes drawn from its
  # picture, the desktop entry's and AppStream data's validators, the
  # package's tools and its lint.
  librsvg2-bin desktop-file-utils appstream dpkg-dev fakeroot file lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # The backend's contract tests start a PostgreSQL of their own: the package
  # must not create (and start) a cluster of the system.
  if [[ " ${missing[*]} " == *" postgresql-15 "* ]] && [ ! -e /etc/postgresql-common/createcluster.conf ]; then
    $sudo mkdir -p /etc/postgresql-common
    echo "create_main_cluster = false" | $sudo tee /etc/postgresql-common/createcluster.conf >/dev/null
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.ondri-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s web/package-lock.json "$stamp"; then
    echo "Installing the web interface's npm modules"
    (cd web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp web/package-lock.json "$stamp"
  fi
fi
