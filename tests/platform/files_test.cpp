// SPDX-License-Identifier: MIT
// What the file system backend promises the chapter writer and the listing, through
// platform/files.h alone, for each situation a chapter can be in: a regular file, a symbolic
// link, one of several hard links, a read-only file, a file in a folder that takes no new
// files, a chapter that vanished after it was looked at, and a FIFO. The situations are made
// by a small maker per platform (FileMaker); the questions and the answers are the same
// everywhere.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <aclapi.h>
// Folder::CreateFile, not the system's macro.
#undef CreateFile
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/temp_dir.h"
#include "tests/support/wine.h"

namespace velmora::platform {
namespace {

const std::string kOld = "old chapter\r\n";
const std::string kNew = "new chapter, longer than the old one\r\n";

// Makes the situations in the folder "novel" of a temporary folder, with the calls of the
// platform the tests run on. Names are native names in that folder.
class FileMaker {
 public:
  explicit FileMaker(const testing::TempDir& dir) : dir_(dir) { dir_.Write("novel/.keep", ""); }

  NativePath Folder() const { return dir_.Native("novel"); }
  NativePath Path(const std::string& name) const { return Folder() + kPathSeparator + name; }
  void Write(const std::string& name, const std::string& bytes) const { dir_.Write("novel/" + name, bytes); }
  std::string Read(const std::string& name) const { return dir_.Read("novel/" + name); }
#ifndef _WIN32
  void Symlink(const std::string& target, const std::string& name) const {
    ASSERT_EQ(::symlink(target.c_str(), Path(name).c_str()), 0);
  }
  void HardLink(const std::string& existing, const std::string& name) const {
    ASSERT_EQ(::link(Path(existing).c_str(), Path(name).c_str()), 0);
  }
  void ReadOnly(const std::string& name) const { ASSERT_EQ(::chmod(Path(name).c_str(), 0444), 0); }
  void Unwritable() const { ASSERT_EQ(::chmod(Folder().c_str(), 0555), 0); }
  void Fifo(const std::string& name) const { ASSERT_EQ(::mkfifo(Path(name).c_str(), 0644), 0); }
  void Remove(const std::string& name) const { ASSERT_EQ(::unlink(Path(name).c_str()), 0); }
  // Whether the tests run with the privileges that let a process write what it may not.
  static bool Privileged() { return ::geteuid() == 0; }
  // Whether a file is made all the same in a folder that takes none.
  static bool CreatesWhereDenied() { return Privileged(); }
#else
  ~FileMaker() {
    // Wine turns the denial into Unix permissions, which would keep the folder's files from
    // being removed afterwards.
    if (locked_) SetFolderAccess(/*deny_new_files=*/false);
  }
  void HardLink(const std::string& existing, const std::string& name) const {
    ASSERT_TRUE(::CreateHardLinkW(Wide(Path(name)).c_str(), Wide(Path(existing)).c_str(), nullptr));
  }
  void ReadOnly(const std::string& name) const {
    ASSERT_TRUE(::SetFileAttributesW(Wide(Path(name)).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  // Everyone may do everything in the folder except add files or folders to it.
  void Unwritable() const {
    SetFolderAccess(/*deny_new_files=*/true);
    locked_ = true;
  }
  void Remove(const std::string& name) const { ASSERT_TRUE(::DeleteFileW(Wide(Path(name)).c_str())); }
  // The access checks answer from the access control list, which no right of an ordinary
  // process overrides.
  static bool Privileged() { return false; }
  // Wine makes the access control list of a folder into Unix permissions, which a run as
  // root passes: there the file is made.
  static bool CreatesWhereDenied() {
    wchar_t user[64] = {};
    return testing::RunningUnderWine() && ::GetEnvironmentVariableW(L"USERNAME", user, 64) > 0 &&
           std::wstring(user) == L"root";
  }

 private:
  void SetFolderAccess(bool deny_new_files) const {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    EXPLICIT_ACCESS_W entries[2] = {};
    entries[0].grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    entries[0].grfAccessMode = DENY_ACCESS;
    entries[1].grfAccessPermissions = GENERIC_ALL;
    entries[1].grfAccessMode = GRANT_ACCESS;
    for (EXPLICIT_ACCESS_W& entry : entries) {
      entry.grfInheritance = NO_INHERITANCE;
      entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
      entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
      entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    }
    PACL acl = nullptr;
    const DWORD made = deny_new_files ? ::SetEntriesInAclW(2, entries, nullptr, &acl)
                                      : ::SetEntriesInAclW(1, entries + 1, nullptr, &acl);
    std::wstring folder = Wide(Folder());
    const DWORD set = made != ERROR_SUCCESS
                          ? made
                          : ::SetNamedSecurityInfoW(folder.data(), SE_FILE_OBJECT,
                                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                    nullptr, nullptr, acl, nullptr);
    ::LocalFree(acl);
    ::FreeSid(everyone);
    ASSERT_EQ(made, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  }

  mutable bool locked_ = false;

 public:
  static std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    wide.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                               wide.data(), static_cast<int>(wide.size()))));
    return wide;
  }

  DWORD AttributesOf(const std::string& name) const { return ::GetFileAttributesW(Wide(Path(name)).c_str()); }
  void Hide(const std::string& name) const {
    ASSERT_TRUE(::SetFileAttributesW(Wide(Path(name)).c_str(), FILE_ATTRIBUTE_HIDDEN));
  }
#endif

 private:
  const testing::TempDir& dir_;
};

enum class Denial { kAllowed, kDeniedUnlessPrivileged };
enum class Replacement {
  kSwapped,                  // the new content swapped in: the chapter reads new, the other name old
  kReplaced,                 // no swap here (ENOTSUP): looked at, then renamed over the chapter
  kGone,                     // ENOENT: nothing there to swap with, and nothing created
  kRefusedUnlessPrivileged,  // no new content can be made in the folder
  kNotAsked,                 // the writer never replaces such a file
};

struct Situation {
  const char* name;
  // Makes the situation; the chapter is "chapter.txt" in the maker's folder.
  std::function<void(const FileMaker&)> make;
  // Run after the chapter was looked at: another program at work.
  std::function<void(const FileMaker&)> meanwhile;
  FileKind kind;  // the chapter's own name, links not followed
  bool opens;     // OpenForReading
  FileKind opened_kind;
  std::uint64_t links;
  Denial write;         // WriteDenial of the chapter
  Denial folder_write;  // the folder's WriteDenial
  Replacement replacement;
  std::optional<EntryKind> listed_as;  // nothing: not listed
};

std::vector<Situation> Situations() {
  using K = FileKind;
  auto chapter = [](const FileMaker& make) { make.Write("chapter.txt", kOld); };
#ifdef _WIN32
  // Windows swaps no names in one step: a replacement is renamed over the chapter. A
  // read-only chapter is refused before any rename there, since a rename would replace it
  // all the same.
  constexpr Replacement kByExchange = Replacement::kReplaced;
  constexpr Replacement kReadOnlyReplacement = Replacement::kNotAsked;
#else
  constexpr Replacement kByExchange = Replacement::kSwapped;
  constexpr Replacement kReadOnlyReplacement = Replacement::kSwapped;
#endif
  std::vector<Situation> situations = {
      {"regular", chapter, nullptr, K::kRegular, true, K::kRegular, 1, Denial::kAllowed, Denial::kAllowed, kByExchange,
       EntryKind::kFile},
      {"one of two hard links",
       [chapter](const FileMaker& make) {
         chapter(make);
         make.HardLink("chapter.txt", "twin.txt");
       },
       nullptr, K::kRegular, true, K::kRegular, 2, Denial::kAllowed, Denial::kAllowed, kByExchange, EntryKind::kFile},
      {"read-only",
       [chapter](const FileMaker& make) {
         chapter(make);
         make.ReadOnly("chapter.txt");
       },
       nullptr, K::kRegular, true, K::kRegular, 1, Denial::kDeniedUnlessPrivileged, Denial::kAllowed,
       kReadOnlyReplacement, EntryKind::kFile},
      {"in a folder that takes no new files",
       [chapter](const FileMaker& make) {
         chapter(make);
         make.Unwritable();
       },
       nullptr, K::kRegular, true, K::kRegular, 1, Denial::kAllowed, Denial::kDeniedUnlessPrivileged,
       Replacement::kRefusedUnlessPrivileged, EntryKind::kFile},
      {"vanished after it was looked at", chapter, [](const FileMaker& make) { make.Remove("chapter.txt"); },
       K::kRegular, false, K::kRegular, 1, Denial::kAllowed, Denial::kAllowed, Replacement::kGone, std::nullopt},
  };
#ifndef _WIN32
  // Windows has no FIFOs; a symbolic link takes an administrator there, and Wine's
  // CreateSymbolicLinkW reports success and makes nothing.
  situations.push_back({"symbolic link",
                        [](const FileMaker& make) {
                          make.Write("elsewhere/real.txt", kOld);
                          make.Symlink("elsewhere/real.txt", "chapter.txt");
                        },
                        nullptr, K::kLink, false, K::kLink, 1, Denial::kAllowed, Denial::kAllowed,
                        Replacement::kSwapped, EntryKind::kFile});
  situations.push_back({"FIFO", [](const FileMaker& make) { make.Fifo("chapter.txt"); }, nullptr, K::kSpecial, true,
                        K::kSpecial, 1, Denial::kAllowed, Denial::kAllowed, Replacement::kNotAsked,
                        EntryKind::kSpecial});
#endif
  return situations;
}

bool Denied(Denial denial) { return denial == Denial::kDeniedUnlessPrivileged && !FileMaker::Privileged(); }

class FilesTest : public ::testing::TestWithParam<Situation> {
 protected:
  testing::TempDir dir_;
  FileMaker make_{dir_};
};

TEST_P(FilesTest, AnswersWhatTheChapterWriterAsks) {
  const Situation& situation = GetParam();
  situation.make(make_);
  const NativePath path = make_.Path("chapter.txt");

  // Looked at as the writer looks: the name itself, then what it leads to.
  FileStatus status;
  ASSERT_EQ(StatusOfPath(path, /*follow_links=*/false, status), 0);
  EXPECT_EQ(status.kind, situation.kind);
  NativePath target = path;
  if (status.kind == FileKind::kLink) {
    ASSERT_EQ(ResolvePath(path, target), 0);
    NativePath real_folder;
    ASSERT_EQ(ResolvePath(make_.Path("elsewhere"), real_folder), 0);
    EXPECT_EQ(target, real_folder + kPathSeparator + "real.txt");
    EXPECT_EQ(FolderOfPath(target), real_folder);
  }
  FileStatus seen;
  ASSERT_EQ(StatusOfPath(target, /*follow_links=*/true, seen), 0);
  EXPECT_EQ(seen.links, situation.links);
  EXPECT_EQ(WriteDenial(target, seen) != 0, Denied(situation.write));
  Folder folder;
  ASSERT_EQ(folder.Open(FolderOfPath(target)), 0);
  EXPECT_EQ(folder.WriteDenial() != 0, Denied(situation.folder_write));

  if (situation.meanwhile) situation.meanwhile(make_);

  // Opened for reading: never through a link, never waiting on a FIFO.
  File file;
  const FileError opened = OpenForReading(path, file);
  EXPECT_EQ(opened == 0, situation.opens) << ErrorMessage(opened);
  if (opened == 0) {
    FileStatus now;
    ASSERT_EQ(file.Status(now), 0);
    EXPECT_EQ(now.kind, situation.opened_kind);
    // Read, then closed before anything replaces it, as the writer's read is: on Windows an
    // open file cannot be replaced.
    EXPECT_EQ(file.Close(), 0);
  } else {
    EXPECT_EQ(opened, situation.kind == FileKind::kLink ? ELOOP : ENOENT);
  }

  // Listed as the read button lists.
  std::optional<EntryKind> listed;
  ASSERT_EQ(ListFolder(make_.Folder(),
                       [&](const FolderEntry& entry) {
                         if (entry.name == "chapter.txt") listed = entry.kind;
                         return true;
                       }),
            0);
  EXPECT_EQ(listed, situation.listed_as);

  // A replacement put in place by exchange, as a rewrite does it.
  if (situation.replacement == Replacement::kNotAsked) return;
  const std::string name = NameOfPath(target);
  File content;
  const FileError created = folder.CreateFile("new.tmp", 0600, content);
  if (situation.replacement == Replacement::kRefusedUnlessPrivileged && !FileMaker::CreatesWhereDenied()) {
    EXPECT_EQ(created, EACCES);
    return;
  }
  ASSERT_EQ(created, 0) << ErrorMessage(created);
  ASSERT_EQ(content.WriteAt(0, kNew), 0);
  ASSERT_EQ(content.FlushData(), 0);
  ASSERT_EQ(content.Close(), 0);
  const FileError swapped = folder.Exchange("new.tmp", name);
  if (swapped == ENOTSUP) {
    // Where names cannot be swapped the writer looks at the chapter, then renames over it.
    EXPECT_NE(situation.replacement, Replacement::kSwapped);
    FileStatus now;
    const FileError looked = folder.StatusOf(name, now);
    if (situation.replacement == Replacement::kGone) {
      EXPECT_EQ(looked, ENOENT) << "the writer sees that the chapter is gone and creates nothing";
      ASSERT_EQ(folder.Remove("new.tmp"), 0);
      return;
    }
    ASSERT_EQ(looked, 0);
    EXPECT_EQ(now.identity, seen.identity);
    ASSERT_EQ(folder.Rename("new.tmp", name), 0);
    EXPECT_EQ(folder.StatusOf("new.tmp", now), ENOENT);
    EXPECT_EQ(make_.Read("chapter.txt"), kNew);
    if (situation.links > 1) {
      EXPECT_EQ(make_.Read("twin.txt"), kOld) << "a rename leaves the other link the old file";
    }
    EXPECT_EQ(folder.Flush(), 0);
    return;
  }
  EXPECT_NE(situation.replacement, Replacement::kReplaced);
  if (situation.replacement == Replacement::kGone) {
    EXPECT_EQ(swapped, ENOENT);
    FileStatus gone;
    EXPECT_EQ(StatusOfPath(path, /*follow_links=*/false, gone), ENOENT) << "a vanished chapter is not created";
    return;
  }
  ASSERT_EQ(swapped, 0) << ErrorMessage(swapped);
  FileStatus old;
  ASSERT_EQ(folder.StatusOf("new.tmp", old), 0);
  EXPECT_EQ(old.identity, seen.identity) << "the old content is what was seen";
  EXPECT_EQ(make_.Read(situation.kind == FileKind::kLink ? "elsewhere/real.txt" : "chapter.txt"), kNew);
  if (situation.links > 1) {
    // Why the writer rewrites such a chapter in its own bytes instead.
    EXPECT_EQ(make_.Read("twin.txt"), kOld) << "a swap leaves the other link the old file";
  }
  ASSERT_EQ(folder.Remove("new.tmp"), 0);
  EXPECT_EQ(folder.Flush(), 0);
}

INSTANTIATE_TEST_SUITE_P(Situations, FilesTest, ::testing::ValuesIn(Situations()), [](const auto& row) {
  std::string name;
  for (const char c : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// The number of files and handles the process holds open now.
std::size_t OpenHandles() {
#ifdef _WIN32
  DWORD count = 0;
  EXPECT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &count));
  return count;
#else
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
#endif
}

// A listing whose caller gives up by throwing (out of memory while the names are kept) lets
// go of the folder all the same: a run over a library lists thousands of folders.
TEST(ListingTest, LetsGoOfTheFolderWhenTheCallerThrows) {
  testing::TempDir dir;
  const FileMaker make(dir);
  make.Write("chapter 1.txt", kOld);
  Folder folder;
  ASSERT_EQ(folder.Open(make.Folder()), 0);
  struct GaveUp {};
  const std::size_t before = OpenHandles();
  for (int round = 0; round < 10; ++round) {
    EXPECT_THROW(ListFolder(make.Folder(), [](const FolderEntry&) -> bool { throw GaveUp(); }), GaveUp);
    EXPECT_THROW(folder.ListNames([](const std::string&) { throw GaveUp(); }), GaveUp);
  }
  EXPECT_EQ(OpenHandles(), before);
  std::vector<std::string> names;
  ASSERT_EQ(folder.ListNames([&](const std::string& name) { names.push_back(name); }), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), "chapter 1.txt"), names.end());
}

#ifdef _WIN32
// A leading dot hides nothing from Explorer: the run's own files are created hidden and
// temporary, and the new content sheds both when it takes the chapter's name, so that a
// rewritten chapter is as visible as it was and a killed run leaves nothing in view.
TEST(OwnFilesTest, AreHiddenAndTemporaryUntilTheyTakeAChaptersName) {
  // Wine keeps the hidden attribute (in an extended attribute of the Unix file), not the
  // temporary one.
  const DWORD kOwn = FILE_ATTRIBUTE_HIDDEN | (testing::RunningUnderWine() ? 0 : FILE_ATTRIBUTE_TEMPORARY);
  struct Case {
    const char* name;
    bool hidden_chapter;
    bool replaces;  // renamed over the chapter, or given a name nothing has
  };
  for (const Case& c : {Case{"over a chapter", false, true}, Case{"over a hidden chapter", true, true},
                        Case{"as a new chapter", false, false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const FileMaker make(dir);
    make.Write("chapter.txt", kOld);
    if (c.hidden_chapter) make.Hide("chapter.txt");
    Folder folder;
    ASSERT_EQ(folder.Open(make.Folder()), 0);
    const std::string own = ".velmora-0123456789abcdef.tmp";
    File content;
    ASSERT_EQ(folder.CreateFile(own, 0600, content), 0);
    EXPECT_EQ(make.AttributesOf(own) & kOwn, kOwn);
    ASSERT_EQ(content.WriteAt(0, kNew), 0);
    if (c.replaces) {
      // The chapter's attributes are given to the new content while it still has its own name.
      FileStatus seen;
      ASSERT_EQ(StatusOfPath(make.Path("chapter.txt"), /*follow_links=*/true, seen), 0);
      File chapter;
      FileAttributes attributes;
      ASSERT_EQ(OpenForReading(make.Path("chapter.txt"), chapter), 0);
      ASSERT_EQ(chapter.Attributes(attributes), 0);
      ASSERT_EQ(chapter.Close(), 0);
      ASSERT_TRUE(KeepMetadata(content, seen, attributes, false).ok());
      EXPECT_EQ(make.AttributesOf(own) & kOwn, kOwn) << "still the run's own file";
    }
    ASSERT_EQ(content.FlushData(), 0);
    const std::string name = c.replaces ? "chapter.txt" : "new chapter.txt";
    ASSERT_EQ(c.replaces ? folder.Rename(own, name) : folder.RenameNoReplace(own, name), 0);
    ASSERT_EQ(content.Close(), 0);
    EXPECT_EQ(make.Read(name), kNew);
    const DWORD attributes = make.AttributesOf(name);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_TEMPORARY, 0u);
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0, c.hidden_chapter);
  }
  // A file that is not the run's own is made as asked.
  testing::TempDir dir;
  const FileMaker make(dir);
  Folder folder;
  ASSERT_EQ(folder.Open(make.Folder()), 0);
  File plain;
  ASSERT_EQ(folder.CreateFile("20240501T073012Z.list", 0600, plain), 0);
  EXPECT_EQ(make.AttributesOf("20240501T073012Z.list") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY), 0u);
}
#endif

}  // namespace
}  // namespace velmora::platform
