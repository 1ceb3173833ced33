// SPDX-License-Identifier: MIT
// How long the read button takes on a directory of 88,889 empty files: listing it, and
// the whole read button on the real main window (offscreen), against the floor of a bare
// readdir loop over the same directory in the same process.
//
//   build-x/bench/velmora_listing_bench [--benchmark_repetitions=5]
//
// The ratios at the end compare the mean real times.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backends/qt/qt_dialogs.h"
#include "backends/qt/qt_window.h"
#include "chapters/chapter_listing.h"
#include "handlers/chapter_handlers.h"
#include "ui/app_context.h"
#include "ui/control_names.h"
#include "ui/window_description.h"

namespace {

namespace fs = std::filesystem;
using velmora::chapters::kMaxChapters;
using velmora::chapters::ListChapterFiles;

// The chapters directory, created once: 88,889 empty files named like real chapters.
class ChapterDirectory {
 public:
  ChapterDirectory() {
    std::string pattern = (fs::temp_directory_path() / "velmora-listing-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    for (std::size_t i = 0; i < kMaxChapters; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/%06zu.txt", i);
      const int fd = ::open((path_ + name).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
  }
  ~ChapterDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const ChapterDirectory& Directory() {
  static const ChapterDirectory directory;
  return directory;
}

void BM_ReaddirFloor(benchmark::State& state) {
  const std::string& path = Directory().path();
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    while (const dirent* entry = ::readdir(folder)) {
      if (entry->d_type != DT_DIR) names.push_back(path + "/" + entry->d_name);
    }
    ::closedir(folder);
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_ReaddirFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListChapterFiles(benchmark::State& state) {
  for (auto _ : state) {
    auto chapters = ListChapterFiles(Directory().path());
    if (chapters.size() != kMaxChapters) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(chapters.data());
  }
}
BENCHMARK(BM_ListChapterFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

class NoBrowser : public velmora::platform::UrlOpener {
 public:
  bool Open(std::string_view) override { return false; }
};

class NoNetwork : public velmora::platform::HttpClient {
 public:
  std::string Get(std::string_view) override { return {}; }
};

// The read button on the real main window, shown offscreen: ReadNovel empties 列表框1,
// lists the directory and fills the list in one batch, sets the count; then the window
// lays out and paints.
void BM_ReadNovelIntoWindow(benchmark::State& state) {
  NoBrowser browser;
  NoNetwork network;
  velmora::platform::QtMessageBoxes message_boxes;
  velmora::platform::QtFolderChooser folder_chooser;
  auto built = velmora::platform::QtWindow::Build(velmora::ui::MainWindowDescription(), browser);
  if (!built) {
    state.SkipWithError(built.error().text.c_str());
    return;
  }
  const std::unique_ptr<velmora::platform::QtWindow> window = std::move(built.value());
  window->Show();
  QApplication::processEvents();
  velmora::ui::AppContext context{*window, message_boxes, folder_chooser, browser, network};
  window->edit_box(velmora::ui::controls::kNovelDirectoryBox).SetContent(Directory().path());
  for (auto _ : state) {
    velmora::handlers::ReadNovel(context);
    window->widget()->repaint();
    QApplication::processEvents();
  }
  if (window->list_box(velmora::ui::controls::kChapterList).Count() != static_cast<int>(kMaxChapters)) {
    state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_ReadNovelIntoWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same fill into a bare list widget whose rows may differ in height: each row's size
// is then measured, which is why the window's list declares uniform rows.
void BM_ListAndFillVaryingRows(benchmark::State& state) {
  QListWidget list;
  list.resize(264, 184);
  list.show();
  QApplication::processEvents();
  for (auto _ : state) {
    list.clear();
    auto chapters = ListChapterFiles(Directory().path());
    list.setUpdatesEnabled(false);
    for (auto& chapter : chapters) {
      auto* item = new QListWidgetItem(QString::fromStdString(chapter.display));
      item->setData(Qt::UserRole, QByteArray::fromStdString(chapter.native));
      list.addItem(item);
    }
    list.setUpdatesEnabled(true);
    list.repaint();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ListAndFillVaryingRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each benchmark's mean real time as a multiple of the readdir floor.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto& [total, count] = times_[run.run_name.function_name];
      total += run.GetAdjustedRealTime();
      ++count;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto floor = times_.find("BM_ReaddirFloor");
    if (floor == times_.end()) return;
    const double floor_ms = floor->second.first / floor->second.second;
    for (const auto& [name, sum] : times_) {
      const double mean_ms = sum.first / sum.second;
      std::printf("%-34s %9.1f ms  %6.2fx the readdir floor\n", name.c_str(), mean_ms, mean_ms / floor_ms);
    }
  }

 private:
  std::map<std::string, std::pair<double, int>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Directory();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
