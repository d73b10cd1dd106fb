#!/usr/bin/env bash
# Installs every Debian 12 package the build, the program and the tests need.
# Idempotent: packages already present are skipped by apt-get itself.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: run as root or install sudo" >&2; exit 1
  fi
fi

. /etc/os-release
if [ "${VERSION_CODENAME:-}" != "bookworm" ]; then
  echo "install-deps: warning: tested on Debian 12 (bookworm), this is ${PRETTY_NAME:-unknown}" >&2
fi

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config ccache git ca-certificates python3 lld
  # Qt 6.4
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-tools-dev qt6-charts-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtcharts qml6-module-qtquick-dialogs qml6-module-qt-labs-platform
  qml6-module-qttest qml6-module-qtqml qml6-module-qtquick-shapes
  qtkeychain-qt6-dev qcoro-qt6-dev
  # the runner's X11 title-bar hint
  libxcb1-dev
  # the Material Design icons of the navigation and pages
  fonts-material-design-icons-iconfont
  # crypto, data
  libsodium-dev libssl-dev libgmp-dev nlohmann-json3-dev zlib1g-dev libqrencode-dev
  # locale-aware compact numbers, percent patterns and date skeletons
  libicu-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-noto-cjk
  dbus gnome-keyring
)

# SQLCipher 4.6 lives only in bookworm-backports.
need_backports=1
# A commented-out line does not count.
if grep -rqsE '^[^#]*bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null; then
  need_backports=0
fi
if [ "$need_backports" -eq 1 ]; then
  echo "install-deps: adding bookworm-backports"
  $SUDO tee /etc/apt/sources.list.d/cindral-backports.sources >/dev/null <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sqlcipher_ok=0
if dpkg-query -W -f='${Version}' libsqlcipher-dev 2>/dev/null | grep -q '^4\.6'; then
  dpkg-query -W -f='${Status}' sqlcipher 2>/dev/null | grep -q "install ok installed" && sqlcipher_ok=1
fi

# The app lock's device-credential unlock: polkit reads actions only from its
# own folder, so the program's action goes there wherever polkit is present.
policy="$(dirname "$0")/../app/core/security_polkit/io.cindral.Cindral.policy"
actions=/usr/share/polkit-1/actions
if [ -d "$actions" ] && ! cmp -s "$policy" "$actions/io.cindral.Cindral.policy"; then
  echo "install-deps: installing the polkit action of the app lock"
  $SUDO install -m 0644 "$policy" "$actions/io.cindral.Cindral.policy"
fi

if [ "${#missing[@]}" -eq 0 ] && [ "$sqlcipher_ok" -eq 1 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ "$sqlcipher_ok" -eq 0 ]; then
  $SUDO apt-get install -y --no-install-recommends -t bookworm-backports libsqlcipher-dev sqlcipher
fi
if ! dpkg-query -W -f='${Version}' libsqlcipher-dev | grep -q '^4\.6'; then
  echo "install-deps: libsqlcipher-dev 4.6 is required, got $(dpkg-query -W -f='${Version}' libsqlcipher-dev)" >&2
  exit 1
fi
echo "install-deps: done"
