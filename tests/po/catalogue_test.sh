#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# velmora-batch's catalogues against its sources: each LANG.po of po/LINGUAS passes msgfmt's
# checks and translates every message the sources mark today (a message marked or changed
# since the catalogue was last merged fails here, not in front of a user).
#   catalogue_test.sh SOURCE_DIR -- XGETTEXT_OPTION... -- SOURCE...
set -euo pipefail
source_dir="$1"
shift 2
options=()
while [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$source_dir"
xgettext "${options[@]}" --output="$work/messages.pot" "$@"
status=0
while read -r language; do
  case "$language" in '' | '#'*) continue ;; esac
  catalogue="po/$language.po"
  if ! msgfmt --check --output-file=/dev/null "$catalogue"; then
    echo "$catalogue: msgfmt --check fails" >&2
    status=1
  fi
  # Every message of the sources has a translation (untranslated and fuzzy ones count as missing).
  if ! msgcmp "$catalogue" "$work/messages.pot" 2>"$work/msgcmp.txt"; then
    cat "$work/msgcmp.txt" >&2
    echo "$catalogue lacks the messages above: cmake --build BUILD --target velmora-batch-pot, then translate" >&2
    status=1
  fi
  # Nothing translated any more: a message the sources no longer print.
  if msgattrib --only-obsolete "$catalogue" | grep -q '^#~ msgid'; then
    echo "$catalogue holds obsolete messages (#~): remove them" >&2
    status=1
  fi
done <po/LINGUAS
exit "$status"
