// Everything modal or outside the process goes through these interfaces: message boxes,
// the folder chooser, opening an address in the browser, HTTP. The Qt and libcurl
// implementations are the defaults; tests replace them with scripted answers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// A folder chooser as opened by the browse button.
struct FolderRequest {
  std::string instruction;  // shown above the folder tree (UTF-8)
  bool show_files = false;
  bool show_edit_box = true;
  bool new_dialog_style = true;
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
