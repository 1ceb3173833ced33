#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The menu entry names the window it starts: the built window, on an X display of its own
# (Xvfb), has the WM_CLASS class that the entry's StartupWMClass gives, so that docks tie the
# running window to its launcher. Run by ctest: wm_class_test.sh VELMORA DESKTOP_ENTRY.
set -euo pipefail
program="$1"
entry="$2"
expected="$(sed -n 's/^StartupWMClass=//p' "$entry")"
[ -n "$expected" ] || { echo "$entry has no StartupWMClass" >&2; exit 1; }

work="$(mktemp -d)"
server=""
window=""
cleanup() {
  [ -z "$window" ] || kill "$window" 2>/dev/null || true
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number once it accepts clients.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '\n' <"$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
XDG_RUNTIME_DIR="$work" "$program" >/dev/null 2>&1 &
window=$!

for _ in $(seq 300); do
  # The top-level window's class, as xprop prints it: WM_CLASS(STRING) = "instance", "class".
  classes="$(xwininfo -root -children 2>/dev/null | sed -n 's/.*("\([^"]*\)" "\([^"]*\)").*/\2/p' | sort -u)"
  if [ -n "$classes" ]; then
    if [ "$classes" = "$expected" ]; then exit 0; fi
    echo "the window's WM_CLASS class is \"$classes\", the menu entry's StartupWMClass \"$expected\"" >&2
    exit 1
  fi
  sleep 0.1
done
echo "the window did not appear within 30 s" >&2
exit 1
