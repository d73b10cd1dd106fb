#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$jobs" --target Cindral app
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
No display found. Start Cindral under a virtual display:
  xvfb-run -a build/bin/Cindral
or without any display (nothing is shown; useful for checks):
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bin/Cindral
MSG
  exit 1
fi
exec build/bin/Cindral "$@"
