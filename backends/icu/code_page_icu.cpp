// SPDX-License-Identifier: MIT
#include "platform/code_page.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <memory>

namespace velmora::platform {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

const char* IcuName(int code_page) {
  switch (code_page) {
    case kCodePageUtf8:
      return "UTF-8";
    case kCodePageGbk:
      // The Windows table: 0x80 is the euro sign, unlike plain GBK.
      return "windows-936-2000";
    case kCodePageBig5:
      return "windows-950-2000";
    case kCodePageGb18030:
      return "gb18030";
    case kCodePageBig5Hkscs:
      // HKSCS-2008, whose characters beyond the BMP are read as such, not as private use.
      return "ibm-1375_P100-2008";
    default:
      return nullptr;
  }
}

// ICU's own callbacks, the stopping one as much as the substituting one, pass over a
// default-ignorable code point that the target lacks (U+200B, U+200C, U+200D, U+00AD,
// U+FE0F, U+FEFF and the rest) as if it were not there: "广\u200B告" would become "广告". These
// treat such a character like any other the target lacks.

// Leaves the error of an unmappable character set, so that the conversion stops with it.
void StopAtUnmappable(const void* /*context*/, UConverterFromUnicodeArgs* /*args*/, const UChar* /*units*/,
                      int32_t /*length*/, UChar32 /*code_point*/, UConverterCallbackReason /*reason*/,
                      UErrorCode* /*error*/) {}

// Writes '?' for an unmappable character or an unpaired surrogate.
void QuestionMarkForUnmappable(const void* /*context*/, UConverterFromUnicodeArgs* args, const UChar* /*units*/,
                               int32_t /*length*/, UChar32 /*code_point*/, UConverterCallbackReason reason,
                               UErrorCode* error) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, error);
}

Converter Open(int code_page) {
  const char* name = IcuName(code_page);
  if (name == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

std::optional<std::string> Encode(std::u16string_view units, int code_page, bool exact) {
  Converter converter = Open(code_page);
  if (!converter) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.get(), exact ? StopAtUnmappable : QuestionMarkForUnmappable, nullptr, nullptr,
                        nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  if (units.empty()) return std::string();
  std::string out(units.size() * 4 + 8, '\0');
  const auto length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), units.data(),
                                      static_cast<int32_t>(units.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(length), '\0');
    ucnv_fromUChars(converter.get(), out.data(), length, units.data(), static_cast<int32_t>(units.size()), &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace

std::optional<std::u16string> DecodeCodePage(std::string_view bytes, int code_page) {
  Converter converter = Open(code_page);
  if (!converter) return std::nullopt;
  if (bytes.empty()) return std::u16string();
  UErrorCode status = U_ZERO_ERROR;
  // Every byte yields at most one UTF-16 unit in every code page (a 4-byte sequence gives two
  // units), so this is always large enough.
  std::u16string out(bytes.size() + 1, u'\0');
  const auto length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

std::optional<std::string> EncodeCodePage(std::u16string_view units, int code_page) {
  return Encode(units, code_page, /*exact=*/false);
}

std::optional<std::string> EncodeCodePageExact(std::u16string_view units, int code_page) {
  return Encode(units, code_page, /*exact=*/true);
}

std::optional<std::string> Utf8ToGbkExact(std::string_view utf8) {
  auto units = DecodeCodePage(utf8, kCodePageUtf8);
  if (!units) return std::nullopt;
  return EncodeCodePageExact(*units, kCodePageGbk);
}

std::string GbkToUtf8(std::string_view gbk) {
  auto units = DecodeCodePage(gbk, kCodePageGbk);
  if (!units) return {};
  return EncodeCodePage(*units, kCodePageUtf8).value_or(std::string());
}

bool IsLetterOrDigit(char32_t code_point) { return u_isalnum(static_cast<UChar32>(code_point)) != 0; }

}  // namespace velmora::platform
