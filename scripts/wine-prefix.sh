#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Wine prefix the Windows build runs in: a simplified-Chinese desktop (code page 936),
# prepared once and served by one persistent wineserver.
#
#   scripts/wine-prefix.sh start              # prepare what is missing, start the server
#   scripts/wine-prefix.sh run PROGRAM ARGS   # start, then run PROGRAM in the prefix
#   scripts/wine-prefix.sh stop               # stop the server
#   eval "$(scripts/wine-prefix.sh env)"      # the variables for running wine by hand
#
# VELMORA_WINE_HOME (default ~/.cache/velmora-wine) holds the prefix and a private zh_CN
# locale: Wine derives the ANSI code page from the locale, so GetACP() is 936 only when a
# zh_CN locale exists, and the system's own locales are left alone. Folders the programs and
# the tests use lie on C:, the prefix's drive_c.
set -euo pipefail

wine_home="${VELMORA_WINE_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora-wine}"
prefix="$wine_home/prefix"
locales="$wine_home/locale"

variables=(
  "VELMORA_WINE_HOME=$wine_home"
  "WINEPREFIX=$prefix"
  "LOCPATH=$locales"
  "LANG=zh_CN.UTF-8"
  "LC_ALL=zh_CN.UTF-8"
  "WINEDEBUG=${WINEDEBUG:--all}"
  # No Mono or Gecko installer during wineboot: nothing here needs them.
  "WINEDLLOVERRIDES=mscoree,mshtml="
)

in_prefix() { env "${variables[@]}" "$@"; }

start() {
  mkdir -p "$prefix" "$locales"
  # Test runs starting at once must not prepare the prefix twice.
  exec 9>"$wine_home/lock"
  flock 9
  if [ ! -e "$locales/zh_CN.UTF-8/LC_CTYPE" ]; then
    localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8"
  fi
  # One persistent server for the prefix, started before anything else runs in it. A second
  # server for the same prefix refuses with status 2: the first one is already serving.
  # The server and the system processes wineboot starts outlive this script: they get neither
  # the lock nor the caller's output, or a caller reading that output (ctest) would wait for
  # them.
  local status=0
  in_prefix wineserver -p 9>&- </dev/null >>"$wine_home/wine.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then
    echo "wineserver -p failed with status $status (see $wine_home/wine.log)" >&2
    exit 1
  fi
  if [ ! -e "$prefix/.velmora-ready" ]; then
    in_prefix wineboot -i 9>&- </dev/null >>"$wine_home/wine.log" 2>&1
    touch "$prefix/.velmora-ready"
  elif [ "$status" -eq 0 ]; then
    # A new server for a prepared prefix: the first program in it starts the system
    # processes (services.exe and the rest), which would inherit that program's output.
    in_prefix wineboot 9>&- </dev/null >>"$wine_home/wine.log" 2>&1
  fi
  if [ ! -e "$prefix/.velmora-graphics" ]; then
    # Windows on X when there is a display, and otherwise on Wine's null driver, which keeps
    # them in memory: the window's tests run with no display at all. The desktop process
    # picks its driver when it starts, so a server started without a display keeps the null
    # driver until it ends; a virtual desktop (wine explorer /desktop=...) picks anew.
    in_prefix wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f \
      9>&- </dev/null >>"$wine_home/wine.log" 2>&1
    # The desktop process of this server picked its driver before the setting existed (with
    # no display, none at all, and no window could be made): a new server starts it anew.
    in_prefix wineserver -k 9>&- </dev/null >>"$wine_home/wine.log" 2>&1 || true
    in_prefix wineserver -w 9>&- </dev/null >>"$wine_home/wine.log" 2>&1 || true
    in_prefix wineserver -p 9>&- </dev/null >>"$wine_home/wine.log" 2>&1
    in_prefix wineboot 9>&- </dev/null >>"$wine_home/wine.log" 2>&1
    touch "$prefix/.velmora-graphics"
  fi
  exec 9>&-
}

case "${1:-start}" in
  start) start ;;
  run)
    shift
    start
    in_prefix "$@"
    ;;
  stop) in_prefix wineserver -k 2>/dev/null || true ;;
  env) printf "export %q\n" "${variables[@]}" ;;
  *)
    echo "usage: $0 [start | run PROGRAM ARGS... | stop | env]" >&2
    exit 2
    ;;
esac
