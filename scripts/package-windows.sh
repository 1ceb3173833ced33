#!/usr/bin/env bash
# Builds the Windows package from the cross-build (optimised as the tested one, and
# stripped): a zip with both programs and the licence (velmora-VERSION-windows-x64.zip) and an installer made
# with NSIS (velmora-VERSION-setup.exe) that installs into Program Files with a Start-menu shortcut and an uninstaller. Then it
# checks the installer in the Wine prefix: a silent install puts the programs, the shortcut
# and the uninstaller in place, the installed velmora-batch.exe runs, and a silent uninstall
# takes it all away. Both files end up in the build folder.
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
  zip -q -X -r "$zip_name" "Velmora-$version"
  rm -rf "Velmora-$version"
)
installer="$build_dir/velmora-$version-setup.exe"
makensis -V2 "$build_dir/velmora.nsi"

# The installer, tried in the prefix.
scripts/wine-prefix.sh start
eval "$(scripts/wine-prefix.sh env)"
drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/Program Files/Velmora"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmora"
fail() {
  echo "package-windows: $*" >&2
  exit 1
}
env -u DISPLAY wine "$installer" /S 2>/dev/null
for file in "$installed/velmora.exe" "$installed/velmora-batch.exe" "$installed/LICENSE.txt" "$installed/uninstall.exe" \
  "$menu/Velmora.lnk"; do
  [ -f "$file" ] || fail "the installer did not make $file"
done
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'
env -u DISPLAY wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 ||
  fail "the installer did not register its uninstaller ($uninstall_key)"
reported="$(env -u DISPLAY wine "C:\\Program Files\\Velmora\\velmora-batch.exe" --version 2>/dev/null | tr -d '\r' | sed -n 1p)"
[ "$reported" = "velmora-batch $version" ] || fail "the installed velmora-batch.exe says \"$reported\""
# In place (_?=, which must come last and unquoted, hence a batch file): the uninstaller does
# not copy itself away to finish in the background.
printf '@"C:\\Program Files\\Velmora\\uninstall.exe" /S _?=C:\\Program Files\\Velmora\r\n' \
  >"$drive_c/velmora-uninstall.bat"
env -u DISPLAY wine cmd /c 'C:\velmora-uninstall.bat' 2>/dev/null
rm -f "$drive_c/velmora-uninstall.bat"
for file in "$installed/velmora.exe" "$installed/velmora-batch.exe" "$installed/LICENSE.txt" "$menu/Velmora.lnk"; do
  [ ! -e "$file" ] || fail "the uninstaller left $file"
done
! env -u DISPLAY wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left $uninstall_key"
# Run in place it cannot remove its own file and folder; a real uninstall does.
rm -rf "$installed"

echo "$build_dir/$zip_name"
echo "$installer"
