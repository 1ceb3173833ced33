#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window smoke test of the Windows build, as a user meets it: velmora.exe in Wine's
# virtual desktop (wine explorer /desktop=velmora,1024x768) on a private Xvfb display, driven
# with xdotool by the keyboard alone (Tab, Space, typed Chinese): the folder chooser opens on
# C:\ and picks a novel folder there, the read button lists it, the batch button cleans it,
# and the completion prompt shows; the chapters are checked byte for byte, and Esc ends the
# program. First the window's own tests run once more on that screen, where the capture of
# the version label has real pixels to read. Ends with a screenshot of the prompt over the
# window in VELMORA_CI_LOG_DIR (default: BUILD/logs).
#   scripts/smoke-windows.sh [BUILD]        BUILD: the cross-build folder (build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-${VELMORA_WINDOWS_BUILD_DIR:-build-windows}}"
log_dir="${VELMORA_CI_LOG_DIR:-$build_dir/logs}"
mkdir -p "$log_dir"
build_dir="$(cd "$build_dir" && pwd)"

scripts/wine-prefix.sh start
eval "$(scripts/wine-prefix.sh env)"
drive_c="$WINEPREFIX/drive_c"

fail() {
  echo "smoke-windows: $*" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$log_dir/windows-smoke-failed.png" 2>/dev/null || true
  exit 1
}

# A display of our own.
exec 8< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
read -r display_number <&8
xvfb_pid=$!
export DISPLAY=":$display_number"
novel="$drive_c/velmora-smoke"
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  chmod -R u+w "$novel" 2>/dev/null || true
  rm -rf "$novel"
}
trap cleanup EXIT

# Wine's virtual desktop runs the program; its own exit status is the desktop's, so the tests
# report through their output.
desktop=(wine explorer /desktop=velmora,1024x768)
to_windows() { winepath -w "$1" 2>/dev/null; }

echo "-- the window's tests on a real screen"
test_log="$log_dir/win32_window_test.log"
timeout 300 "${desktop[@]}" "$(to_windows "$build_dir/tests/backends/win32/win32_window_test.exe")" >"$test_log" 2>&1 || true
summary="$(tr -d '\r' <"$test_log")"
grep -q '^\[  PASSED  \] [0-9]* tests\.$' <<<"$summary" && ! grep -q '^\[  FAILED  \]' <<<"$summary" ||
  fail "the window's tests failed on the screen (see $test_log)"
! grep -q 'SKIPPED' <<<"$summary" || fail "a window test was skipped although there is a screen (see $test_log)"

echo "-- the whole job by keyboard"
rm -rf "$novel"
mkdir -p "$novel"
printf '\xb5\xda\xd2\xbb\xd5\xc2 ABC\xa3\xc1 \xb9\xe3\xb8\xe6\r\n' >"$novel/001.txt"   # GBK
printf '第二章 广告 ＡＢ\n' >"$novel/002.txt"                                         # UTF-8
printf '只读 广告\n' >"$novel/003.txt"
chmod 444 "$novel/003.txt"                                                           # read-only
printf '한국 广告\n' >"$novel/한국어.txt"                                               # a name GBK lacks

"${desktop[@]}" "$(to_windows "$build_dir/app/velmora.exe")" >"$log_dir/velmora.log" 2>&1 &
program=$!
window="$(timeout 60 xdotool search --sync --name 'Velmora v1\.03' | head -n 1)" || fail "no window appeared"
key() { xdotool key --delay 150 "$@"; }
# The window shows before its first activation is over, which sets up the version label while
# it dispatches queued input and only then puts the focus in the ad box: keys typed meanwhile
# would count from elsewhere. A moment lets it finish.
sleep 2
# The focus starts in the ad box; two stops back lies the browse button.
key shift+Tab shift+Tab space
timeout 30 xdotool search --sync --name '选择文件夹|浏览文件夹' >/dev/null || fail "no folder chooser appeared"
# The chooser opens on C:\ : open it, go to the novel's folder by its name, confirm.
key Right
xdotool type --delay 150 velmora-smoke
key Return
# Browse button -> list -> ad box. The first character xdotool types from outside the keyboard
# map can be lost while Wine learns the new map: one is typed and taken away first.
key Tab Tab
xdotool type --delay 200 "广"
key ctrl+a Delete
xdotool type --delay 200 "广告"
# Ad box -> the two mode buttons -> batch button -> read button.
key Tab Tab Tab Tab space
key shift+Tab space
prompt="$(timeout 60 xdotool search --sync --name '^提示$' | head -n 1)" || fail "no completion prompt appeared"
import -window root "$log_dir/windows-smoke.png"
key Return
key Escape
timeout 60 tail --pid="$program" -f /dev/null || fail "the program did not end after Esc"

expect() {
  local file="$1" want="$2"
  [ "$(xxd -p "$novel/$file" | tr -d '\n')" = "$want" ] || fail "$file holds $(xxd -p "$novel/$file")"
}
expect 001.txt "b5dad2bbd5c22041424341200d0a"
expect 002.txt "e7acace4ba8ce7aba0202041420a"
expect 003.txt "e58faae8afbb20e5b9bfe5918a0a"
expect 한국어.txt "ed959ceab5ad200a"
echo "smoke-windows: the window cleaned the novel; screenshot: $log_dir/windows-smoke.png"
