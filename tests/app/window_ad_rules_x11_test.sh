#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window keeps velmora-batch's rules, on a real X server with a window manager (Xvfb and
# openbox), driven with xdotool as a user drives it: a novel folder is chosen and read, one
# space is typed as the ad and 批量去除 pressed; a prompt refuses it and the chapter keeps every
# byte (the run would have taken every space out of it). Then an ad of two empty lines, the
# same. A real ad still cleans the chapter afterwards. Screenshots of the prompts go to LOG_DIR
# when ImageMagick's import is there.
#   window_ad_rules_x11_test.sh PROGRAM [LOG_DIR]      exits 77 (skipped) when a tool is missing
set -euo pipefail
program="$1"
log_dir="${2:-.}"
mkdir -p "$log_dir"
for tool in Xvfb openbox xdotool xprop xxd; do
  command -v "$tool" >/dev/null || { echo "window_ad_rules_x11_test: $tool is missing, skipped"; exit 77; }
done
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

fail() {
  echo "window_ad_rules_x11_test: $*" >&2
  shot ad-rules-x11-failed
  exit 1
}
shot() {
  if command -v import >/dev/null; then import -window root "$log_dir/$1.png" 2>/dev/null || true; fi
}

exec 8< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
read -r display_number <&8
xvfb_pid=$!
export DISPLAY=":$display_number"
work="$(mktemp -d /tmp/vmr-XXXXXX)"
cleanup() {
  [ -n "${velmora_pid:-}" ] && kill "$velmora_pid" 2>/dev/null || true
  [ -n "${openbox_pid:-}" ] && kill "$openbox_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
openbox >"$log_dir/openbox-ad-rules.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

# A novel folder whose name the chooser's type-ahead finds, with a GBK chapter:
# 第一章 ＡＢＣ AD 正文 CR LF, CR LF.
novel="$work/zznovel"
mkdir "$novel"
chapter="$novel/001.txt"
original='b5dad2bbd5c220a3c1a3c2a3c3204144205a5a20d5fdcec40d0a0d0a'
xxd -r -p <<<"$original" >"$chapter"

"$program" >"$log_dir/velmora-ad-rules.log" 2>&1 &
velmora_pid=$!
window="$(timeout 60 xdotool search --sync --name 'Velmora v1\.03' | head -n 1)" || fail "no window appeared"
sleep 2

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
key() { xdotool key --delay 150 "$@"; }
typed() { xdotool type --delay 120 "$1"; }
browse=(264 148)       # ".."
read_button=(240 180)  # 读取小说
ad_box=(456 132)       # the ad box
run_button=(360 280)   # 批量去除

echo "-- the novel folder is chosen and read"
click "${browse[@]}"
timeout 30 xdotool search --sync --name '^选择小说目录：$' >/dev/null || fail "no folder chooser appeared"
sleep 1
typed tmp
key Return
sleep 1
typed "$(basename "$work")"
key Return
sleep 1
typed zz
sleep 0.5
key Tab Return
sleep 1
xdotool search --name '^选择小说目录：$' >/dev/null 2>&1 && fail "the chooser did not close"
click "${read_button[@]}"
sleep 1

# Types `keys` into the emptied ad box, presses 批量去除 and answers the prompt.
run_with_ad() {
  local name="$1"
  shift
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  click "${ad_box[@]}"
  key ctrl+a BackSpace
  key "$@"
  click "${run_button[@]}"
  timeout 60 xdotool search --sync --name '^提示$' >/dev/null || fail "$name: no prompt appeared"
  sleep 1
  shot "ad-rules-x11-$name"
  key Return
  sleep 1
  xdotool search --name '^提示$' >/dev/null 2>&1 && fail "$name: the prompt did not close"
  return 0
}

echo "-- one space is refused: the chapter keeps every byte"
run_with_ad one-space space
[ "$(xxd -p "$chapter" | tr -d '\n')" = "$original" ] || fail "one space changed the chapter to $(xxd -p "$chapter")"

echo "-- two empty lines are refused too"
run_with_ad two-line-breaks Return Return
[ "$(xxd -p "$chapter" | tr -d '\n')" = "$original" ] || fail "line breaks changed the chapter to $(xxd -p "$chapter")"

echo "-- a real ad still cleans it"
run_with_ad real-ad Z Z
want='b5dad2bbd5c2204142432041442020d5fdcec40d0a0d0a'
[ "$(xxd -p "$chapter" | tr -d '\n')" = "$want" ] || fail "the chapter holds $(xxd -p "$chapter")"

xdotool windowactivate --sync "$window" 2>/dev/null || true
key Escape
timeout 30 tail --pid="$velmora_pid" -f /dev/null || fail "the program did not end after Esc"
velmora_pid=
echo "window_ad_rules_x11_test: passed"
