#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Linux window on a real X server with a window manager that draws frames (Xvfb and
# openbox), driven with xdotool as a user drives it: the outer width with the frame is 564;
# Esc pressed right after the click on ".." closes the chooser, not the program; the chooser
# opened again finds a novel folder named in GBK by typing (type-ahead) and chooses it; the
# read button lists it, the batch button cleans its GBK chapter, whose bytes are checked; a
# folder named 小说 in GBK (bytes that are well-formed UTF-8 too) is found by typing "/" and its
# path with the Chinese name, and its chapter cleaned; Esc ends the program with 0. Screenshots of the chooser and of the completion prompt go to LOG_DIR
# when ImageMagick's import is there.
#   window_x11_test.sh PROGRAM [LOG_DIR]      exits 77 (skipped) when a tool is missing
set -euo pipefail
program="$1"
log_dir="${2:-.}"
mkdir -p "$log_dir"
for tool in Xvfb openbox xdotool xprop xwininfo xxd; do
  command -v "$tool" >/dev/null || { echo "window_x11_test: $tool is missing, skipped"; exit 77; }
done
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

fail() {
  echo "window_x11_test: $*" >&2
  shot window-x11-failed
  exit 1
}
shot() {
  if command -v import >/dev/null; then import -window root "$log_dir/$1.png" 2>/dev/null || true; fi
}

# A display of our own, with its window manager. The folder starts with ASCII letters the
# chooser's type-ahead can find in /tmp.
exec 8< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
read -r display_number <&8
xvfb_pid=$!
export DISPLAY=":$display_number"
work="$(mktemp -d /tmp/vmx-XXXXXX)"
cleanup() {
  [ -n "${velmora_pid:-}" ] && kill "$velmora_pid" 2>/dev/null || true
  [ -n "${openbox_pid:-}" ] && kill "$openbox_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
openbox >"$log_dir/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

# A novel folder named 第一部 in GBK, with a GBK chapter: 第一章 ＡＢＣ AD-XYZ 正文 CR LF.
novel="$work/zz$(printf '\xb5\xda\xd2\xbb\xb2\xbf')"
mkdir "$novel"
chapter="$novel/$(printf '\xb5\xda\xd2\xbb\xd5\xc2').txt"
printf '\xb5\xda\xd2\xbb\xd5\xc2 \xa3\xc1\xa3\xc2\xa3\xc3 AD-XYZ \xd5\xfd\xce\xc4\r\n' >"$chapter"

# 小说 in GBK, D0 A1 CB B5, which is also well-formed UTF-8 (Cyrillic and a modifier letter),
# with the same chapter.
gbk_novel="$work/$(printf '\xd0\xa1\xcb\xb5')"
mkdir "$gbk_novel"
gbk_chapter="$gbk_novel/$(printf '\xb5\xda\xd2\xbb\xd5\xc2').txt"
cp "$chapter" "$gbk_chapter"

"$program" >"$log_dir/velmora-x11.log" 2>&1 &
velmora_pid=$!
window="$(timeout 60 xdotool search --sync --name 'Velmora v1\.03' | head -n 1)" || fail "no window appeared"
# The first activation sets up the version label; a moment lets it finish.
sleep 2

echo "-- the outer width includes the frame"
extents="$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //')"
IFS=', ' read -r frame_left frame_right frame_top frame_bottom <<<"$extents"
client_width="$(xwininfo -id "$window" | awk '/Width:/ {print $2}')"
client_height="$(xwininfo -id "$window" | awk '/Height:/ {print $2}')"
[ $((frame_left + frame_right)) -gt 0 ] || fail "openbox reports no frame ($extents)"
[ $((client_width + frame_left + frame_right)) -eq 564 ] ||
  fail "outer width $client_width + $frame_left + $frame_right is not 564"
[ "$client_height" -eq 424 ] || fail "client height $client_height is not 424"
echo "frame $extents, client ${client_width}x$client_height"

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
key() { xdotool key --delay 150 "$@"; }
typed() { xdotool type --delay 120 "$1"; }
# Centres of the controls, in the client area (group box + control).
browse=(264 148)   # 按钮1 ".."
read_button=(240 180)   # 按钮3 读取小说
ad_box=(456 132)   # 编辑框2
run_button=(360 280)   # 按钮2 批量去除

echo "-- Esc right after the click on \"..\" closes the chooser, not the program"
xdotool mousemove --window "$window" "${browse[@]}" click 1 key Escape
sleep 2
kill -0 "$velmora_pid" 2>/dev/null || fail "Esc ended the program"
xdotool search --name '^选择小说目录：$' >/dev/null 2>&1 && fail "the chooser is still open after Esc"

echo "-- the chooser finds the GBK-named folder by typing"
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
shot window-x11-chooser
# From the list to the path field, which shows the selected folder: Enter chooses it.
key Tab Return
sleep 1
xdotool search --name '^选择小说目录：$' >/dev/null 2>&1 && fail "the chooser did not close"

echo "-- read, clean, and the chapter's bytes"
click "${read_button[@]}"
sleep 1
click "${ad_box[@]}"
typed AD-XYZ
click "${run_button[@]}"
timeout 60 xdotool search --sync --name '^提示$' >/dev/null || fail "no completion prompt appeared"
sleep 1
shot window-x11-done
key Return
sleep 1
want="b5dad2bbd5c2204142432020d5fdcec40d0a"
[ "$(xxd -p "$chapter" | tr -d '\n')" = "$want" ] || fail "the chapter holds $(xxd -p "$chapter")"

echo "-- a folder named 小说 in GBK (well-formed UTF-8 too) is found by its Chinese name typed after \"/\""
# "/" typed in the chooser's list goes to its path field, which takes the rest of the path.
click "${browse[@]}"
timeout 30 xdotool search --sync --name '^选择小说目录：$' >/dev/null || fail "no folder chooser appeared"
sleep 1
typed "/"
typed "${work#/}/"
typed "小说"
sleep 0.5
shot window-x11-gbk-typed
key Return
sleep 1
xdotool search --name '^选择小说目录：$' >/dev/null 2>&1 && fail "the chooser did not find 小说"
click "${read_button[@]}"
sleep 1
shot window-x11-gbk-listed
click "${run_button[@]}"
timeout 60 xdotool search --sync --name '^提示$' >/dev/null || fail "no completion prompt appeared"
sleep 1
key Return
sleep 1
[ "$(xxd -p "$gbk_chapter" | tr -d '\n')" = "$want" ] || fail "the chapter in 小说 holds $(xxd -p "$gbk_chapter")"

echo "-- Esc ends the program with 0"
xdotool windowactivate --sync "$window" 2>/dev/null || true
key Escape
status=0
timeout 30 tail --pid="$velmora_pid" -f /dev/null || fail "the program did not end after Esc"
wait "$velmora_pid" || status=$?
velmora_pid=
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "window_x11_test: passed"
