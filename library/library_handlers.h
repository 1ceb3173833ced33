// SPDX-License-Identifier: MIT
// The library window's verbs (velmora-library), one handler per event: its creation, the
// choice of a library, an ad added, the preview, the cleaning, its stop and the undo. They
// share what the window shows in a LibraryState the program keeps beside the context.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "library/library_work.h"
#include "platform/files.h"
#include "ui/app_context.h"

namespace velmora::library {

struct LibraryState {
  platform::NativePath folder;  // the library chosen; empty before the first choice
  std::vector<NovelRow> novels;
  std::vector<AdEntry> ads;  // as the ad list shows them, row by row
  // Set by the stop button while a busy task runs; each task clears it when it starts.
  std::atomic<bool> stop = false;
};

using LibraryHandler = void (*)(ui::AppContext&, LibraryState&);

// Creation: the caption, the novel list's headings, the keyboard on the choose button.
void SetUpLibraryWindow(ui::AppContext& context, LibraryState& state);
// The choose button: the folder chooser, then the novels listed and the ads suggested.
void ChooseLibrary(ui::AppContext& context, LibraryState& state);
// Lists `folder` as the choose button does once a folder is chosen.
void OpenLibrary(ui::AppContext& context, LibraryState& state, const platform::NativePath& folder);
// The add button: the ad (or pattern) typed, with the chapters it is found in, ticked.
void AddAd(ui::AppContext& context, LibraryState& state);
// The preview button: every occurrence of the ticked ads in context, nothing written.
void PreviewAds(ui::AppContext& context, LibraryState& state);
// The clean button: the ticked ads removed from every chapter, the old chapters kept.
void CleanLibrary(ui::AppContext& context, LibraryState& state);
// The stop button: the task in hand stops after the chapter in hand.
void StopWork(ui::AppContext& context, LibraryState& state);
// The undo button: the last cleaning of the library's novels put back, unless that would
// lose what changed since.
void UndoLastCleaning(ui::AppContext& context, LibraryState& state);

}  // namespace velmora::library
