#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the batch run on three generated GBK novels against what it cannot beat and what
it must beat.

For each corpus (2,000 chapters of 10 KB, 500 of 200 KB, 20,000 of 2 KB; GBK, CR LF, the
ad 1-3 times per chapter; then a library of 3,000 novels of 10 chapters of 2 KB, run with
-r, and one folder of the same 30,000 chapters, which tell what a novel costs beyond its
chapters) and each tool, every run starts from a fresh copy of the corpus,
flushed to disk with `sync`, then --settle seconds of rest (default 1) before the clock
starts. The rest lets the file system finish what the removal of the previous copy left
behind (block discards on a virtual disk), which would otherwise land on the next command.

  velmora-batch    half-width, delete the ad, crash-safe writes (flushed before renaming)
  floor            bench/io_floor.cpp: read every file, write the same bytes back, no flush
  floor + sync     the same followed by `sync`: the durable floor, the fair comparison for
                   a run that flushes what it writes
  sed -i           LC_ALL=C sed -i deleting the same ad (no width conversion, no flush)
  sed -i + sync    the same followed by `sync`
  Python           bench/naive_clean.py: decode, half-width, delete, encode, write back
  dry_run          velmora-batch --quiet --dry-run: reads and cleans every chapter, writes nothing
  preview          velmora-batch --dry-run: the same, printing each occurrence with its context
  suggest          velmora-batch --suggest: reads every chapter and names the lines that recur
  plain10          velmora-batch with ten --ad texts: the ad and nine found nowhere
  pattern10        velmora-batch with the same ten as --ad-regex patterns
  again            velmora-batch run a second time over the copy it has just cleaned (the
                   first run, the sync and the rest are not timed): nothing left to change
  cat              `cat` of every file of the same cleaned copy, prepared the same way: what
                   reading the library costs with the everyday tool
  read_floor       velmora_io_floor --read-only on the same cleaned copy: every file read
                   whole into one reused buffer, the floor of the second run (cat allocates
                   and frees a buffer per file, which a virtual machine makes expensive)

Tools run round-robin, --repeats rounds; the table shows the median of each and the ratio
of velmora-batch to each (below 1: velmora-batch is faster). velmora-batch's output is
checked to be byte-identical to the Python script's. --baseline [LABEL=]PATH adds another
build of velmora-batch (an earlier commit, say) as one more tool, so that both are measured
side by side in the same rounds; its output must be byte-identical too. It may be given
several times. --args and --baseline-args pass more options to velmora-batch and to the
baselines (the same build with and without an option: --baseline build/app/velmora-batch
--args=--backup).

    bench/batch_bench.py --build-dir build [--repeats 5] [--settle 1] [--work-dir /tmp]
    bench/batch_bench.py --build-dir build --baseline old=OLD/app/velmora-batch --tools velmora,floor_sync
    bench/batch_bench.py --build-dir build --tools velmora,again,cat

--write-corpus N DIR only writes corpus N (1-5) into DIR, for timing it with another tool
(bench/README.md gives the hyperfine commands).
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
AD = "本章未完请访问www.example.com阅读最新章节"
# The tools that write nothing run on the corpus itself.
READ_ONLY = ("dry_run", "preview", "suggest")
# The tools timed on a copy that velmora-batch has cleaned already.
AFTER_A_RUN = ("again", "cat", "read_floor")
# Ten ads as texts and as patterns: the corpus's ad and nine a library's ad file might hold
# beside it, found nowhere in the corpus; both runs remove exactly the same.
PLAIN_ADS = [AD] + ["笔趣阁 www.bqg%d.com 最快更新" % n for n in range(1, 5)] + [
    "今天第%d更" % n for n in range(1, 4)] + ["求月票", "天晴小说网首发"]
PATTERN_ADS = [AD.replace(".", "\\."), "笔趣阁 ?www\\.bqg\\d+\\.com ?最快更新", "今天第\\d+更", "求(月票|推荐票|收藏)",
               "天晴小说网\\w*首发", "(?:手机|电脑)用户请(?:浏览|访问)\\S+阅读", "www\\.\\w+\\.(?:com|net|org)/\\d+",
               "第\\d+章.{0,20}本章未完", "【[^】]{1,20}小说网】", "加入书签方便阅读"]
# Label, chapters, bytes each, novels (0: one folder of chapters; otherwise a library of that
# many novel folders, run with -r, where only velmora-batch and the baselines take part).
CORPORA = [("2,000 x 10 KB", 2000, 10 * 1024, 0), ("500 x 200 KB", 500, 200 * 1024, 0),
           ("20,000 x 2 KB", 20000, 2 * 1024, 0), ("3,000 novels x 10 x 2 KB, -r", 30000, 2 * 1024, 3000),
           ("30,000 x 2 KB", 30000, 2 * 1024, 0)]


def gbk_units():
    """Two-byte units a novel is made of: hanzi, punctuation (some of it full-width forms
    that the half-width conversion changes), and CR LF line breaks followed by the two
    ideographic spaces that start a paragraph."""
    hanzi = [bytes([lead, trail]) for lead in range(0xB0, 0xD8) for trail in range(0xA1, 0xFF)]
    hanzi = hanzi[:3000]
    converted = ["，", "！", "？", "：", "；", "（", "）"]
    kept = ["。", "、", "“", "”", "…"]
    punctuation = [p.encode("gbk") for p in converted + kept]
    return hanzi, punctuation


def make_pool(rng, size):
    hanzi, punctuation = gbk_units()
    units = []
    length = 0
    while length < size:
        roll = rng.random()
        if roll < 0.10:
            unit = rng.choice(punctuation)
        elif roll < 0.115:
            unit = b"\r\n\xa1\xa1\xa1\xa1"
        else:
            unit = rng.choice(hanzi)
        units.append(unit)
        length += len(unit)
    return b"".join(units)


def make_corpus(directory, count, size, pool, rng, ad, novels=0):
    os.makedirs(directory)
    for novel in range(novels):
        os.makedirs(os.path.join(directory, "novel_%04d" % novel))
    for i in range(count):
        ads = rng.randint(1, 3)
        body = (size - ads * len(ad)) // 2 * 2  # whole two-byte units only
        start = rng.randrange(0, (len(pool) - body) // 2) * 2
        text = pool[start : start + body]
        # Cut and splice at even offsets only, so every unit stays whole.
        for cut in sorted((rng.randrange(0, len(text) // 2) * 2 for _ in range(ads)), reverse=True):
            text = text[:cut] + ad + text[cut:]
        folder = os.path.join(directory, "novel_%04d" % (i % novels)) if novels else directory
        with open(os.path.join(folder, "chapter_%05d.txt" % i), "wb") as chapter:
            chapter.write(text)


def sed_expression(ad):
    escaped = b"".join(b"\\" + bytes([b]) if bytes([b]) in b".[]*^$\\/" else bytes([b]) for b in ad)
    return b"s/" + escaped + b"//g"


def tree_digest(directory):
    """The names and bytes of the chapters, in the novel folders of a library too (a backup
    folder beside them is no chapter)."""
    digest = hashlib.sha256()
    for folder, subfolders, names in sorted(os.walk(directory)):
        subfolders[:] = sorted(name for name in subfolders if name != ".velmora-backup")
        for name in sorted(names):
            digest.update(os.path.relpath(os.path.join(folder, name), directory).encode())
            with open(os.path.join(folder, name), "rb") as chapter:
                digest.update(chapter.read())
    return digest.hexdigest()


def timed(*commands, cwd=None, keep_output=True, allowed=(0,)):
    """Wall time of the commands run one after the other; any failure (an exit status not in
    `allowed`) ends the benchmark. Without keep_output their stdout goes to /dev/null, so that
    a long report is never held up by a pipe this script drains."""
    start = time.perf_counter()
    for command in commands:
        result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE if keep_output else subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        if result.returncode not in allowed:
            sys.exit("failed (%d): %r\n%s%s" % (result.returncode, command,
                                                (result.stdout or b"").decode(errors="replace"),
                                                result.stderr.decode(errors="replace")))
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds of rest after flushing each fresh copy, before the clock (default 1)")
    parser.add_argument("--work-dir", default=None, help="where the corpora go (default: a fresh temp dir)")
    parser.add_argument("--only", type=int, action="append", help="corpus number 1-5 (repeatable)")
    parser.add_argument("--tools", default="velmora,floor,floor_sync,sed,sed_sync,python")
    parser.add_argument("--baseline", action="append", default=[],
                        help="[LABEL=]PATH: another velmora-batch to time beside this one (repeatable)")
    parser.add_argument("--args", default="", help="more options for velmora-batch, space-separated")
    parser.add_argument("--baseline-args", default="", help="more options for the baseline, space-separated")
    parser.add_argument("--write-corpus", nargs=2, metavar=("N", "DIR"),
                        help="only write corpus N (1-5) into DIR, which must not exist, and stop")
    args = parser.parse_args()
    if args.write_corpus:
        number, directory = int(args.write_corpus[0]), args.write_corpus[1]
        # The same bytes as in a timed run of that corpus alone (--only N).
        rng = random.Random(20240501)
        pool = make_pool(rng, 4 * 1024 * 1024)
        _, count, size, novels = CORPORA[number - 1]
        make_corpus(directory, count, size, pool, rng, AD.encode("gbk"), novels)
        return

    velmora = os.path.abspath(os.path.join(args.build_dir, "app", "velmora-batch"))
    floor = os.path.abspath(os.path.join(args.build_dir, "bench", "velmora_io_floor"))
    for program in (velmora, floor):
        if program == floor and not any("floor" in tool for tool in args.tools.split(",")):
            continue
        if not os.access(program, os.X_OK):
            sys.exit("missing %s: build the targets velmora-batch and velmora_io_floor first" % program)
    ad_gbk = AD.encode("gbk")
    libraries = set()  # the corpora (their copies) that are libraries of novels

    def recursive(directory):
        return ["-r"] if os.path.basename(directory) in libraries else []

    sed = ["find", ".", "-maxdepth", "1", "-type", "f", "-exec", "sed", "-i", "-e", sed_expression(ad_gbk), "{}", "+"]
    tools = {
        # Exit status 1 allowed (here and below): in this generated prose a few chapters, with
        # or without their ads, do not tell Big5 from GBK and are left alone, named as
        # "encoding unclear"; the digests still have to agree.
        "velmora": lambda d: timed([velmora, "--quiet", *recursive(d), *args.args.split(), "--ad", AD, d],
                                   allowed=(0, 1)),
        "floor": lambda d: timed([floor, d]),
        "floor_sync": lambda d: timed([floor, d], ["sync"]),
        "sed": lambda d: timed(sed, cwd=d),
        "sed_sync": lambda d: timed(sed, ["sync"], cwd=d),
        "python": lambda d: timed([sys.executable, os.path.join(HERE, "naive_clean.py"), d, AD]),
        # What reads every chapter and writes none: the dry run, its preview, the suggestions.
        "dry_run": lambda d: timed([velmora, "--quiet", "--dry-run", "--ad", AD, d], keep_output=False,
                                   allowed=(0, 1)),
        "preview": lambda d: timed([velmora, "--dry-run", "--ad", AD, d], keep_output=False, allowed=(0, 1)),
        "suggest": lambda d: timed([velmora, "--suggest", d], keep_output=False),
        # Ten ads as texts against the same ten as patterns (--ad-regex).
        "plain10": lambda d: timed([velmora, "--quiet", *[w for ad in PLAIN_ADS for w in ("--ad", ad)], d]),
        "pattern10": lambda d: timed([velmora, "--quiet", *[w for ad in PATTERN_ADS for w in ("--ad-regex", ad)], d]),
        "again": lambda d: timed([velmora, "--quiet", *recursive(d), *args.args.split(), "--ad", AD, d],
                                 allowed=(0, 1)),
        "cat": lambda d: timed(["find", ".", "-type", "f", "-exec", "cat", "{}", "+"], cwd=d, keep_output=False),
        "read_floor": lambda d: timed([floor, "--read-only", d]),
    }
    names = {"velmora": "velmora-batch", "floor": "floor", "floor_sync": "floor + sync", "sed": "sed -i",
             "sed_sync": "sed -i + sync", "python": "Python", "dry_run": "dry run", "preview": "preview",
             "suggest": "suggest", "plain10": "ten text ads", "pattern10": "ten pattern ads",
             "again": "second run", "cat": "cat", "read_floor": "read floor"}
    baselines = []
    for number, given in enumerate(args.baseline, start=1):
        label, _, path = given.partition("=") if "=" in given and not os.path.exists(given) else ("", "", given)
        label = label or ("baseline" if number == 1 else "baseline %d" % number)
        if label in tools:
            sys.exit("the label %s is taken" % label)
        program = os.path.abspath(path)
        tools[label] = lambda d, program=program: timed([program, "--quiet", *recursive(d),
                                                         *args.baseline_args.split(), "--ad", AD, d], allowed=(0, 1))
        names[label] = label
        baselines.append(label)
    chosen = [tool for tool in args.tools.split(",") if tool != "baseline"]
    unknown = [tool for tool in chosen if tool not in tools]
    if unknown:
        sys.exit("unknown tool %s; the tools are %s" % (", ".join(unknown), ", ".join(tools)))
    chosen[1 if "velmora" in chosen else 0:0] = baselines
    os.environ["LC_ALL"] = "C"  # sed by bytes; velmora-batch takes its ASCII-free ad as UTF-8 either way

    root = tempfile.mkdtemp(prefix="velmora-bench-", dir=args.work_dir)
    rng = random.Random(20240501)
    pool = make_pool(rng, 4 * 1024 * 1024)
    rows = []
    try:
        for number, (label, count, size, novels) in enumerate(CORPORA, start=1):
            if args.only and number not in args.only:
                continue
            source = os.path.join(root, "corpus%d" % number)
            make_corpus(source, count, size, pool, rng, ad_gbk, novels)
            work = os.path.join(root, "work%d" % number)
            if novels:
                libraries.update((os.path.basename(source), os.path.basename(work)))
            # sed, the Python script and the read-only runs take one folder of chapters only;
            # the floors read every folder below the one given.
            runs = [tool for tool in chosen
                    if not novels or tool in ("velmora", "floor", "floor_sync", "again", "cat", "read_floor")
                    or tool in baselines]
            if not runs:
                continue
            times = {tool: [] for tool in runs}
            digests = {}
            for round_number in range(args.repeats):
                # Each round starts with another tool, so that none always follows the same one.
                shift = round_number % len(runs)
                for tool in runs[shift:] + runs[:shift]:
                    if tool in READ_ONLY:
                        # Nothing to start afresh: the corpus itself, read as the others read it.
                        times[tool].append(tools[tool](source))
                        continue
                    shutil.rmtree(work, ignore_errors=True)
                    subprocess.run(["cp", "-a", source, work], check=True)
                    if tool in AFTER_A_RUN:
                        tools["again"](work)
                    os.sync()
                    time.sleep(args.settle)
                    times[tool].append(tools[tool](work))
                    print("%s, round %d: %s %.3f s" % (label, round_number + 1, tool, times[tool][-1]), file=sys.stderr,
                          flush=True)
                    if (tool in ("velmora", "python", "plain10", "pattern10") or tool in baselines) and \
                            tool not in digests:
                        digests[tool] = tree_digest(work)
            shutil.rmtree(source)
            shutil.rmtree(work, ignore_errors=True)
            for other in ["python", "plain10", "pattern10", *baselines]:
                if "velmora" in digests and other in digests and digests["velmora"] != digests[other]:
                    sys.exit("%s: velmora-batch and %s disagree" % (label, other))
            rows.append((label, times))
            print("%s: %s" % (label, ", ".join("%s %s" % (t, " ".join("%.3f" % v for v in vs))
                                                for t, vs in times.items())), file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print_table(rows, chosen, names, statistics.median)
    print("\nmedian of %d runs each, %.1f s of rest before each; ratios are velmora-batch time / other time"
          " (below 1: faster)\n" % (args.repeats, args.settle))
    # Other work on the machine only ever adds time: the fastest runs show what each tool costs
    # without it, and how far they sit from the medians shows how noisy the run was.
    print_table(rows, chosen, names, min)
    print("\nfastest of the %d runs each" % args.repeats)


def print_table(rows, chosen, names, pick):
    others = [t for t in chosen if t != "velmora"]
    header = "| corpus | " + " | ".join(names[t] + " (s)" for t in chosen)
    if "velmora" in chosen:
        header += "".join(" | vs %s" % names[t] for t in others)
    after = [t for t in ("cat", "read_floor") if "again" in chosen and t in chosen]
    header += "".join(" | second run vs %s" % names[t] for t in after)
    print(header + " |")
    print("|" + "---|" * (header.count("|")))
    for label, times in rows:
        picked = {tool: pick(values) for tool, values in times.items()}
        line = "| %s | " % label + " | ".join("%.3f" % picked[t] if t in picked else "-" for t in chosen)
        if "velmora" in chosen:
            line += "".join(" | %.2fx" % (picked["velmora"] / picked[t]) if t in picked else " | -" for t in others)
        line += "".join(" | %.2fx" % (picked["again"] / picked[t]) if t in picked and "again" in picked else " | -"
                        for t in after)
        print(line + " |")


if __name__ == "__main__":
    main()
