#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"
# The same build type as tools/test.sh: both share build/ without rebuilding it.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs" --target Cindral app
keyring_hint() {
  cat >&2 <<'MSG'
Cindral keeps its database key in the desktop keyring (Secret Service over
D-Bus). Without a desktop session, give it one of its own:
  dbus-run-session -- sh -c 'gnome-keyring-daemon --unlock --components=secrets; exec build/bin/Cindral'
(gnome-keyring-daemon reads the keyring password from standard input.)
MSG
}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
No display found. Start Cindral under a virtual display:
  xvfb-run -a build/bin/Cindral
or without any display (nothing is shown; useful for checks):
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bin/Cindral
MSG
  [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && keyring_hint
  exit 1
fi
[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && keyring_hint
exec build/bin/Cindral "$@"
