// SPDX-License-Identifier: MIT
// Everything modal or outside the process goes through these interfaces: message boxes,
// the folder chooser, opening an address in the browser, HTTP. The Qt and libcurl
// implementations are the defaults; tests replace them with scripted answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Message-box styles (buttons and icon), with the values of the classic desktop API.
inline constexpr unsigned kStyleOk = 0x00;
inline constexpr unsigned kStyleYesNo = 0x04;
inline constexpr unsigned kStyleIconError = 0x10;
inline constexpr unsigned kStyleIconWarning = 0x30;
inline constexpr unsigned kStyleIconInformation = 0x40;

// Button identifiers returned by a message box; 0 means no box could be shown.
inline constexpr int kButtonNone = 0;
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonCancel = 2;
inline constexpr int kButtonAbort = 3;
inline constexpr int kButtonRetry = 4;
inline constexpr int kButtonIgnore = 5;
inline constexpr int kButtonYes = 6;
inline constexpr int kButtonNo = 7;

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box owned by the application's active window (or by none) and waits.
  // Returns the identifier of the button that closed it, or kButtonNone.
  virtual int Show(std::string_view text_utf8, std::string_view title_utf8, unsigned style) = 0;
};

// A folder as the chooser lists it.
struct FolderRow {
  std::string name;              // the name's exact bytes
  std::string shown;             // the name as the program shows it (UTF-8)
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since 1970; 0 when unknown
  bool link = false;             // a symbolic link to a folder
};

// The folders a chooser lists, seen as the rest of the program sees the file system: by
// their exact name bytes, shown as the program shows every path, so that each folder it
// can list can be chosen whatever bytes name it. Paths are native path bytes.
class FolderSource {
 public:
  virtual ~FolderSource() = default;
  // The folders in `folder` (links to folders among them), in no particular order. Gives
  // the error (an errno value) that kept `folder` from being listed, or 0.
  virtual int ListFolders(const std::string& folder, std::vector<FolderRow>& rows) const = 0;
  // The path of the entry `name` of `folder`.
  virtual std::string Child(const std::string& folder, const std::string& name) const = 0;
  // The folder that holds `folder`; the root for the root.
  virtual std::string Parent(const std::string& folder) const = 0;
  // The user's home folder; empty when there is none.
  virtual std::string Home() const = 0;
  // The readable form of a path (UTF-8).
  virtual std::string Shown(const std::string& path) const = 0;
  // The folder that a typed or pasted text (UTF-8, as paths are shown; relative to
  // `current`, "~" for the home folder) names, its parts matched against the names the
  // folders really hold; nullopt when it names no folder.
  virtual std::optional<std::string> FolderNamed(std::string_view typed, const std::string& current) const = 0;
};

// A folder chooser as opened by the browse button.
struct FolderRequest {
  std::string instruction;  // shown above the folder tree (UTF-8)
  bool show_files = false;
  bool show_edit_box = true;
  bool new_dialog_style = true;
  // What to list. A chooser of the system's own that lists every folder by itself may do
  // without; the Qt chooser needs it.
  const FolderSource* folders = nullptr;
  // The window the chooser belongs to: modal to it and kept above it, closed with it. 0: none.
  std::uintptr_t owner = 0;
};

// The open dialog, as its initialisation callback sees it.
class FolderDialog {
 public:
  virtual ~FolderDialog() = default;
  virtual void SelectPath(std::string_view native_path) = 0;
};

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // Opens the chooser modally. `on_initialized` runs once the dialog exists and before the
  // user sees it. Returns the chosen folder's native path bytes; nullopt on cancel or when
  // the chosen item has no file-system path.
  virtual std::optional<std::string> Choose(const FolderRequest& request,
                                            const std::function<void(FolderDialog&)>& on_initialized) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens the address in the user's browser; false when that could not be done.
  virtual bool Open(std::string_view address) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // One synchronous GET; the body exactly as received whatever the status, empty on any
  // failure.
  virtual std::string Get(std::string_view address) = 0;
};

}  // namespace velmora::platform
