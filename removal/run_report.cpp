// SPDX-License-Identifier: MIT
#include "removal/run_report.h"

#include <array>
#include <cerrno>

#include "platform/messages.h"

namespace velmora::removal {
namespace {

using enum FileStatus;
using enum StatusGroup;

// The English words are velmora-batch's, which its catalogue (po/) translates as the Chinese
// words here: a test holds the two together.
constexpr std::array<StatusWords, 13> kStatuses = {{
    {kRewritten, kDone, "rewritten", N_("rewritten"), "已改写", ""},
    {kUnchanged, kDone, "unchanged", N_("unchanged"), "无需改动", ""},
    {kHoldsNul, kNotText, "not-text", N_("holds a NUL byte, not a text"), "含有 NUL 字节，不是文本", ""},
    {kUnreadable, kFailed, "unreadable", N_("cannot be read"), "无法读取",
     "请确认文件还在、有读取它的权限，再运行一次。"},
    {kReadOnly, kFailed, "read-only", N_("read-only"), "只读",
     "文件设为只读，没有改写；如要改写，请先在文件属性中去掉“只读”，再运行一次。"},
    {kWriteFailed, kFailed, "write-failed", N_("could not be rewritten"), "无法改写",
     "请确认对小说所在的文件夹有写入权限（不是只读的光盘或U盘）、磁盘没有写满、文件没有被其他程序打开，再运行一次。"},
    {kTooLarge, kFailed, "too-large", N_("too large"), "文件过大",
     "内存放不下这么大的文件；请关闭其他程序后再试，或把它分成几个文件。"},
    {kChanged, kFailed, "changed-meanwhile", N_("changed during the run"), "运行期间被改动",
     "另一个程序在运行期间改动了它；等那个程序写完后再运行一次。"},
    {kOutsideLink, kFailed, "outside-link", N_("links outside the folder"), "链接指向文件夹之外",
     "这是指向小说文件夹之外的链接，为保护别处的文件没有改写；如要改写，请处理它指向的文件。"},
    {kNotReached, kStopped, "not-reached", N_("not reached: the run was stopped"), "未处理：运行已中止",
     "再运行一次即可处理剩下的文件。"},
    {kMixedEncodings, kFailed, "mixed-encodings", N_("mixed encodings"), "编码混杂",
     "文件中混有不同的编码，无法判断该怎样转换；请先把它另存为一种编码（如 UTF-8）。"},
    {kPatternOverLimit, kFailed, "pattern-over-limit", N_("an ad pattern takes too long on it"),
     "广告模式在此章上耗时过长", "请把广告模式写得更具体一些。"},
    {kUnclearEncoding, kFailed, "unclear-encoding", N_("encoding unclear"), "编码不明",
     "文件太短或太杂，无法判断是 GBK 还是 Big5；请先把它另存为 UTF-8。"},
}};

// Checks at compile time that each row's status value equals its index, so WordsOf can find a row
// by indexing; a row moved out of place stops the build through the static_assert below.
constexpr bool InDeclarationOrder() {
  for (std::size_t i = 0; i < kStatuses.size(); ++i) {
    if (static_cast<std::size_t>(kStatuses[i].status) != i) return false;
  }
  return true;
}
static_assert(InDeclarationOrder(), "a status's row is found by its value");

// One errno value and its Chinese wording; the table is searched from the top, so the first row
// with a matching code wins.
struct SystemWords {
  int code;
  std::string_view chinese;
};

// Codes that are the same number on a system (EAGAIN and EWOULDBLOCK) simply meet the first row.
constexpr SystemWords kSystemWords[] = {
    {EACCES, "没有权限"},
    {EPERM, "没有权限"},
    {EROFS, "磁盘是只读的"},
    {ENOSPC, "磁盘已满"},
#ifdef EDQUOT
    {EDQUOT, "超出了磁盘配额"},
#endif
    {ENOENT, "文件已不存在"},
    {ENOTDIR, "路径中有一级不是文件夹"},
    {EISDIR, "这是一个文件夹"},
    {EBUSY, "文件正被其他程序使用"},
#ifdef ETXTBSY
    {ETXTBSY, "文件正被其他程序使用"},
#endif
    {EAGAIN, "文件被其他程序锁住"},
    {EIO, "读写磁盘时出错"},
    {ENAMETOOLONG, "文件名太长"},
    {EMFILE, "同时打开的文件太多"},
    {ENFILE, "同时打开的文件太多"},
    {ENOMEM, "内存不足"},
#ifdef ELOOP
    {ELOOP, "链接层数太多"},
#endif
    {EINVAL, "文件系统不支持这个操作"},
    {ENOTSUP, "文件系统不支持这个操作"},
    {EXDEV, "不在同一个磁盘上"},
    {EEXIST, "同名的文件已存在"},
    {EFBIG, "文件太大"},
};

}  // namespace

std::span<const StatusWords> AllStatusWords() { return kStatuses; }

// The table is indexed directly by the status value; at() throws std::out_of_range for a value
// past the last of the 13 rows instead of reading beyond it.
const StatusWords& WordsOf(FileStatus status) { return kStatuses.at(static_cast<std::size_t>(status)); }

// Zero gives an empty string, a listed code gives its row's words, and any other code falls
// through to a generic text with the number appended, e.g. 9999 gives "系统错误 9999".
std::string ChineseSystemText(int code) {
  if (code == 0) return {};
  for (const SystemWords& words : kSystemWords) {
    if (words.code == code) return std::string(words.chinese);
  }
  return "系统错误 " + std::to_string(code);
}

// Each outcome lands in exactly one counter, chosen by the group of its status row; only rewritten
// chapters add their replacements to the occurrence total.
RunSummary Summarize(const BatchReport& report) {
  RunSummary summary;
  summary.stopped = report.stopped;
  for (const FileOutcome& outcome : report.outcomes) {
    switch (WordsOf(outcome.status).group) {
      case kDone:
        // The done group holds both rewritten and unchanged chapters, so the status itself decides
        // which of the two counters grows.
        if (outcome.status == kUnchanged) {
          ++summary.unchanged;
        } else {
          ++summary.rewritten;
          summary.occurrences += outcome.replacements;
        }
        break;
      case kNotText:
        ++summary.not_text;
        break;
      case kFailed:
        ++summary.failed;
        break;
      case kStopped:
        ++summary.not_reached;
        break;
    }
  }
  // Ads that matched nothing are reported only after a run that finished and saw at least one
  // file, since a stopped or empty run cannot show an ad is absent; for counts {3, 0, 1} the list
  // becomes {1}.
  if (!report.stopped && !report.outcomes.empty()) {
    for (std::size_t k = 0; k < report.found_per_ad.size(); ++k) {
      if (report.found_per_ad[k] == 0) summary.unmatched_ads.push_back(k);
    }
  }
  return summary;
}

}  // namespace velmora::removal
