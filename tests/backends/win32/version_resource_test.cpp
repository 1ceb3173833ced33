// SPDX-License-Identifier: MIT
// What Windows shows of both programs, read back from the executables as Explorer and Task
// Manager read it: the version resource, the program icon in every size a view asks for, and
// the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size() + 1, L'\0');
  wide.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                             wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

// The string `name` of a block of the version resource (US English Unicode unless `block`
// says another); empty when absent.
std::wstring VersionString(const std::vector<BYTE>& info, const std::wstring& name,
                           const std::wstring& block = L"040904B0") {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = L"\\StringFileInfo\\" + block + L"\\" + name;
  if (!::VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

struct Program {
  const char* path;
  const wchar_t* description;
  const wchar_t* file_name;
  const wchar_t* chinese_description;
};

class VersionResourceTest : public ::testing::TestWithParam<Program> {};

TEST_P(VersionResourceTest, NamesTheProductItsVersionAndItsLicence) {
  const Program& program = GetParam();
  const std::wstring path = Wide(program.path);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << program.path;
  std::vector<BYTE> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_length));
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, (DWORD{VELMORA_VERSION_MAJOR} << 16) | DWORD{VELMORA_VERSION_MINOR});
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(VersionString(info, L"ProductName"), L"Velmora");
  EXPECT_EQ(VersionString(info, L"FileVersion"), Wide(VELMORA_VERSION));
  EXPECT_EQ(VersionString(info, L"ProductVersion"), Wide(VELMORA_VERSION));
  EXPECT_EQ(VersionString(info, L"FileDescription"), program.description);
  EXPECT_EQ(VersionString(info, L"OriginalFilename"), program.file_name);
  const std::wstring copyright = VersionString(info, L"LegalCopyright");
  EXPECT_NE(copyright.find(L"Copyright (c) 2026 The Velmora authors"), std::wstring::npos) << copyright.size();
  EXPECT_NE(copyright.find(L"MIT"), std::wstring::npos);

  // The simplified-Chinese block beside it, named in the translations.
  EXPECT_EQ(VersionString(info, L"FileDescription", L"080404B0"), program.chinese_description);
  EXPECT_EQ(VersionString(info, L"ProductVersion", L"080404B0"), Wide(VELMORA_VERSION));
  EXPECT_NE(VersionString(info, L"LegalCopyright", L"080404B0").find(L"MIT"), std::wstring::npos);
  WORD* translations = nullptr;
  UINT translations_length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                               &translations_length));
  ASSERT_EQ(translations_length, 8u);
  EXPECT_EQ(translations[2], 0x0804);
  EXPECT_EQ(translations[3], 1200);
}

// The first icon group is the program's in Explorer: one image for each size its views and
// scalings ask for, 256 pixels stored with width 0.
TEST_P(VersionResourceTest, CarriesTheProgramIconInEverySizeAndAManifest) {
  const Program& program = GetParam();
  HMODULE module =
      ::LoadLibraryExW(Wide(program.path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  std::vector<std::wstring> groups;
  ::EnumResourceNamesW(
      module, RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
        auto* names = reinterpret_cast<std::vector<std::wstring>*>(found);
        names->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name))
                                              : std::wstring(name));
        return FALSE;  // the first one only
      },
      reinterpret_cast<LONG_PTR>(&groups));
  ASSERT_EQ(groups.size(), 1u) << "no icon group";
  HRSRC group = ::FindResourceW(module, groups[0].c_str(), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, group)));
  ASSERT_NE(bytes, nullptr);
  // GRPICONDIR: reserved, type, count; then 14-byte entries that start with width and height.
  const WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = bytes + 6 + 14 * i;
    EXPECT_EQ(entry[0], entry[1]) << "square";
    sizes.insert(entry[0] == 0 ? 256 : entry[0]);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
  EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST), nullptr) << "no manifest";
  ::FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, VersionResourceTest,
                         ::testing::Values(Program{VELMORA_EXECUTABLE, L"Velmora", L"velmora.exe",
                                                   L"Velmora 小说广告清理"},
                                           Program{VELMORA_BATCH_EXECUTABLE, L"Velmora batch cleaner",
                                                   L"velmora-batch.exe", L"Velmora 批量清理工具"}),
                         [](const auto& row) { return row.index == 0 ? std::string("Window") : std::string("Batch"); });

}  // namespace
