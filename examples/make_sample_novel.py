#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes examples/sample-novel/: four chapters of a short novel as GBK text with CR LF line
breaks, the way old novel archives keep them, with a site's advertisement in every chapter
(twice in one of them) and full-width letters and digits for the width conversion to act on.

    examples/make_sample_novel.py [OUTPUT_DIRECTORY]
"""
import os
import sys

AD = "【天晴小说网首发】更多章节请到天晴小说网阅读"

CHAPTERS = [
    ("第01章.txt", "第一章　灯塔", [
        "港口的灯塔已经熄了三年。林舟回到镇上的那天，海面上起了雾，渔船都没有出海。",
        "他在码头边的小店里要了一碗面。老板娘认出了他：“你是老林家的孩子？都长这么高了！”",
        AD,
        "林舟笑了笑，没有说话。他的背包里装着一张旧地图，上面写着：Ｎｏ．７，２０１９。",
    ]),
    ("第02章.txt", "第二章　地图", [
        "地图是父亲留下的。纸已经发黄，边角卷起，只有那行编号还看得清楚。",
        "“第七号……”他低声念着，“到底是什么意思？”",
        "窗外的雾越来越浓，灯塔的影子若隐若现。",
        AD,
    ]),
    ("第03章.txt", "第三章　守塔人", [
        AD,
        "第二天一早，林舟去找了镇上最老的守塔人周伯。周伯今年已经八十二岁，耳朵却还很灵。",
        "“灯塔里有七个房间，”周伯说，“第七个，从来没有人打开过。”",
        "林舟握紧了地图：“钥匙呢？”周伯看着他，慢慢地摇了摇头。",
        AD,
    ]),
    ("第04章.txt", "第四章　第七个房间", [
        "那天夜里，雾散了。林舟一个人爬上了灯塔的旋梯，一共一百零八级。",
        "第七个房间的门没有锁。里面只有一盏旧灯，和一封写给他的信。",
        AD,
        "信的最后一句是：“等你回来，灯就会亮。”　——全文完",
    ]),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample-novel")
    os.makedirs(output, exist_ok=True)
    for name, title, paragraphs in CHAPTERS:
        lines = [title, ""] + ["　　" + paragraph for paragraph in paragraphs]
        with open(os.path.join(output, name), "wb") as chapter:
            chapter.write(("\r\n".join(lines) + "\r\n").encode("gbk"))


if __name__ == "__main__":
    main()
