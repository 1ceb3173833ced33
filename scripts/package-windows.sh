#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows package from the cross-build (optimised as the tested one, and
# stripped): a zip with both programs and the licence (velmora-VERSION-windows-x64.zip) and an installer made
# with NSIS (velmora-VERSION-setup.exe) that installs for the user (or, run as administrator,
# for all users) with a Start-menu shortcut, a readme, optionally velmora-batch on the PATH,
# and an uninstaller. Then it checks the installer in the Wine prefix, for the user and for
# all users: a silent install puts everything in place and registers its size, the installed
# velmora-batch.exe runs, and a silent uninstall while the window runs takes it all away
# (what the running program holds at the next start). Both files end up in the build folder.
#   scripts/package-windows.sh [BUILD]
# BUILD is a cross-build folder to pack from, such as the tested build-windows (the programs
# are only brought up to date there, nothing is built twice); without it, the programs alone
# are built in build-windows-package (or VELMORA_WINDOWS_PACKAGE_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh
build_dir="${1:-${VELMORA_WINDOWS_PACKAGE_DIR:-build-windows-package}}"
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.toolchain.cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVELMORA_BUILD_TESTS=OFF \
    -DVELMORA_WERROR=ON >/dev/null
fi
grep -q '^CMAKE_TOOLCHAIN_FILE:.*mingw-w64' "$build_dir/CMakeCache.txt" ||
  { echo "package-windows: $build_dir is no Windows cross-build" >&2; exit 1; }
cmake --build "$build_dir" --target velmora velmora-batch
build_dir="$(cd "$build_dir" && pwd)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"

# The programs as packed: without their symbols.
rm -rf "$build_dir/package"
mkdir -p "$build_dir/package"
for program in velmora velmora-batch; do
  x86_64-w64-mingw32-strip -o "$build_dir/package/$program.exe" "$build_dir/app/$program.exe"
done

zip_name="velmora-$version-windows-x64.zip"
rm -f "$build_dir/$zip_name"
(
  cd "$build_dir"
  rm -rf "Velmora-$version"
  mkdir "Velmora-$version"
  cp package/velmora.exe package/velmora-batch.exe LICENSE.txt "Velmora-$version/"
  cp package-readme.txt "Velmora-$version/readme.txt"
  cp -r app/locale "Velmora-$version/"  # velmora-batch's messages in other languages
  zip -q -X -r "$zip_name" "Velmora-$version"
  rm -rf "Velmora-$version"
)
installer="$build_dir/velmora-$version-setup.exe"
makensis -V2 "$build_dir/velmora.nsi"

# The installer, tried in the prefix: silently for the user and for all users, each time
# with velmora-batch on the PATH, then uninstalled while the window runs.
scripts/wine-prefix.sh start
eval "$(scripts/wine-prefix.sh env)"
drive_c="$WINEPREFIX/drive_c"
fail() {
  echo "package-windows: $*" >&2
  exit 1
}
quietly() { env -u DISPLAY "$@" 2>/dev/null; }
windows_user="$(quietly wine cmd /c 'echo %USERNAME%' | tr -d '\r')"
round_trip() {
  local kind="$1" folder="$2" menu="$3" root="$4" environment="$5"
  local installed="$drive_c/${folder//\\//}"
  local key="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora"
  quietly wine "$installer" /S "/$kind" /AddToPath
  for file in "$installed/velmora.exe" "$installed/velmora-batch.exe" "$installed/readme.txt" \
    "$installed/LICENSE.txt" "$installed/uninstall.exe" "$menu/Velmora.lnk" \
    "$installed/locale/zh_CN/LC_MESSAGES/velmora-batch.mo"; do
    [ -f "$file" ] || fail "$kind: the installer did not make $file"
  done
  quietly wine reg query "$key" /v UninstallString >/dev/null || fail "$kind: no uninstall entry $key"
  quietly wine reg query "$key" /v EstimatedSize | grep -q '0x[1-9a-f]' || fail "$kind: no EstimatedSize in $key"
  quietly wine reg query "$environment" /v Path | grep -qiF "C:\\$folder" || fail "$kind: velmora-batch is not on the PATH"
  local reported
  reported="$(quietly wine "C:\\$folder\\velmora-batch.exe" --version | tr -d '\r' | sed -n 1p)"
  [ "$reported" = "velmora-batch $version" ] || fail "$kind: the installed velmora-batch.exe says \"$reported\""
  # In the prefix's Chinese display language the installed catalogue speaks (a usage error,
  # in the console's code page 936).
  local usage
  usage="$(env -u DISPLAY -u LANGUAGE wine "C:\\$folder\\velmora-batch.exe" 2>&1 | iconv -f GBK -t UTF-8 || true)"
  grep -qF '没有给出小说文件夹' <<<"$usage" || fail "$kind: the installed velmora-batch.exe does not speak Chinese: $usage"
  # Uninstalled while the window runs (held on Wine's null display): the program goes now or at
  # the next start of Windows, and nothing else stays. In place (_?=, which must come last and
  # unquoted, hence a batch file): the uninstaller does not copy itself away to finish later.
  env -u DISPLAY wine "C:\\$folder\\velmora.exe" 2>/dev/null &
  sleep 3
  printf '@"C:\\%s\\uninstall.exe" /S /%s _?=C:\\%s\r\n' "$folder" "$kind" "$folder" >"$drive_c/velmora-uninstall.bat"
  quietly wine cmd /c 'C:\velmora-uninstall.bat'
  rm -f "$drive_c/velmora-uninstall.bat"
  quietly wine taskkill /IM velmora.exe /F >/dev/null || true
  wait
  ! quietly wine reg query "$key" >/dev/null || fail "$kind: the uninstaller left $key"
  ! quietly wine reg query "$environment" /v Path | grep -qiF "C:\\$folder" || fail "$kind: the PATH keeps the folder"
  [ ! -e "$menu/Velmora.lnk" ] || fail "$kind: the uninstaller left the shortcut"
  # What a running program kept is removed when Windows starts again.
  quietly wineboot -r || true
  for file in "$installed/velmora.exe" "$installed/velmora-batch.exe" "$installed/readme.txt" "$installed/LICENSE.txt" \
    "$installed/locale"; do
    [ ! -e "$file" ] || fail "$kind: the uninstaller left $file"
  done
  # Run in place it cannot remove its own file and folder; a real uninstall does.
  rm -rf "$installed"
}
round_trip CurrentUser "users\\$windows_user\\AppData\\Local\\Programs\\Velmora" \
  "$drive_c/users/$windows_user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velmora" HKCU 'HKCU\Environment'
round_trip AllUsers "Program Files\\Velmora" "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora" \
  HKLM 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'

echo "$build_dir/$zip_name"
echo "$installer"
