// SPDX-License-Identifier: MIT
// Turning the fetched update page (UTF-8 bytes) into a GBK text.
#pragma once

#include <string>
#include <string_view>

namespace velmora::update {

// The page body as a GBK text: the bytes up to the first zero byte (all of them when none
// is zero), read as UTF-8 and written in code page 936. A character GBK lacks becomes '?',
// and so does a byte that is not valid UTF-8. An empty body gives the empty text.
// E4 B8 AD E6 96 87 ("中文" in UTF-8) gives D6 D0 CE C4.
std::string PageBytesToText(std::string_view body);

}  // namespace velmora::update
