#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the batch run on one corpus of bench/batch_bench.py with hyperfine instead: the
# same corpus bytes, each run from a fresh copy flushed with `sync` and left alone for a
# second, but every command's runs one after the other (hyperfine's order) instead of
# round-robin, through a shell, with hyperfine's own statistics. Then the second run over a
# copy cleaned already, against `cat` of the same files.
#
#   bench/hyperfine_batch.sh BUILD_DIR CORPUS [RUNS] [WORK_DIR]
#
# CORPUS is 1-5 as in bench/batch_bench.py; RUNS defaults to 5; WORK_DIR (default a fresh
# folder in /tmp) must be on the file system to be measured. The markdown tables (means) go to
# WORK_DIR/*.md and to stdout, followed by each command's median and range from the JSON
# exports (WORK_DIR/*.json).
set -euo pipefail
build=$(cd "$1" && pwd)
corpus=$2
runs=${3:-5}
work=${4:-$(mktemp -d /tmp/velmora-hyperfine-XXXXXX)}
here=$(cd "$(dirname "$0")" && pwd)
batch="$build/app/velmora-batch"
floor="$build/bench/velmora_io_floor"
ad="本章未完请访问www.example.com阅读最新章节"
recursive=""
[[ $corpus == 4 ]] && recursive="-r"

rm -rf "$work/source" "$work/copy"
"$here/batch_bench.py" --write-corpus "$corpus" "$work/source"
fresh="rm -rf $work/copy && cp -a $work/source $work/copy && sync && sleep 1"
# Status 1 allowed: some generated chapters do not tell Big5 from GBK and are left alone as
# "encoding unclear", before their ads are gone (the first run) or after (the second; -i
# below, for the same reason).
cleaned="$fresh && { $batch --quiet $recursive --ad '$ad' $work/copy || test \$? = 1; } && sync && sleep 1"

export LC_ALL=C  # as bench/batch_bench.py runs everything
uptime
# The floors read every folder below the one given, a library's novels too.
hyperfine --runs "$runs" --prepare "$fresh" --export-markdown "$work/run.md" --export-json "$work/run.json" \
  -n velmora-batch "$batch --quiet $recursive --ad '$ad' $work/copy || test \$? = 1" \
  -n floor "$floor $work/copy" \
  -n "floor + sync" "$floor $work/copy && sync"
hyperfine -i --runs "$runs" --prepare "$cleaned" --export-markdown "$work/again.md" --export-json "$work/again.json" \
  -n "second run" "$batch --quiet $recursive --ad '$ad' $work/copy" \
  -n cat "find $work/copy -type f -exec cat {} + > /dev/null"
uptime
cat "$work/run.md" "$work/again.md"
python3 - "$work/run.json" "$work/again.json" <<'EOF'
import json, sys
for path in sys.argv[1:]:
    for result in json.load(open(path))["results"]:
        print("%-14s median %.3f s, range %.3f-%.3f s" % (result["command"], result["median"], result["min"], result["max"]))
EOF
rm -rf "$work/source" "$work/copy"
