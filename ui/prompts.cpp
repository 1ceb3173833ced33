// SPDX-License-Identifier: MIT
#include "ui/prompts.h"

#include <cerrno>

#include "encoding/utf8.h"

namespace velmora::ui {

std::string CutToFit(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  if (max_bytes < kCutMark.size()) return {};
  std::size_t end = max_bytes - kCutMark.size();
  // Back to the start of the character that would be split: at most three continuation
  // bytes, so that bytes which are not UTF-8 at all are cut where they fall.
  for (std::size_t back = 0; back < 3 && end > 0 && encoding::IsUtf8ContinuationByte(text[end]); ++back) --end;
  if (encoding::IsUtf8ContinuationByte(text[end])) end = max_bytes - kCutMark.size();
  std::string cut(text.substr(0, end));
  cut += kCutMark;
  return cut;
}

std::string FolderProblem(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有权限读取这个文件夹。请选择另一个文件夹，或先让当前用户可以读取它。";
    case ENOENT:
      return "这个文件夹不存在（可能已被移动、改名或删除）。";
    case ENOTDIR:
      return "这不是一个文件夹。";
    default:
      return "无法读取这个文件夹（系统错误 " + std::to_string(error) + "）。";
  }
}

int ShowPrompt(AppContext& context, std::string_view text, unsigned style, std::string_view title) {
  return context.message_boxes.Show(CutToFit(text, kMaxPromptTextBytes), CutToFit(title, kMaxPromptTitleBytes), style) -
         1;
}

}  // namespace velmora::ui
