#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The batch run as a straightforward Python script would do it: for every file of a
directory, decode GBK, convert to half-width, delete the ad, encode, write back in place.

    naive_clean.py DIRECTORY AD

The baseline that bench/batch_bench.py compares velmora-batch with; its output must be
byte-identical to velmora-batch's (half-width, deletion) on the benchmark corpora.
"""
import os
import sys

HALF_WIDTH = {code: code - 0xFEE0 for code in range(0xFF01, 0xFF5E)}
HALF_WIDTH.update({0xFFE5: "$", 0xFFE3: "~", 0xFF5E: "~", 0x3000: " ", 0x2605: "*", 0x2606: "*"})


def main():
    directory, ad = sys.argv[1], sys.argv[2]
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as chapter:
            data = chapter.read()
        text = data.decode("gbk", errors="surrogateescape").translate(HALF_WIDTH).replace(ad, "")
        with open(path, "wb") as chapter:
            chapter.write(text.encode("gbk", errors="surrogateescape"))


if __name__ == "__main__":
    main()
