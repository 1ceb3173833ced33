// SPDX-License-Identifier: MIT
// Speed of the command-line tool's text work on whole novels, each beside a copy of the
// same bytes into freshly allocated memory (the novel held in memory, as a caller that has
// read it holds it). Prints the ratios after the Google Benchmark table.
//
//   cli_bench      ad suggestions on 2,000 chapters of 10 KB and 20,000 of 2 KB (generated
//                  UTF-8 novels with a planted ad), and the unified diff of a 4 MB chapter
//                  before and after its half-width conversion
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ad_suggestion.h"
#include "cli/unified_diff.h"
#include "tests/support/generated_novel.h"
#include "text/text_transforms.h"

namespace {

using namespace velmora;

struct Corpus {
  const char* name;
  std::size_t chapters, bytes;
};
constexpr Corpus kCorpora[] = {{"2000x10KB", 2000, 10 * 1024}, {"20000x2KB", 20000, 2 * 1024}};

const std::vector<std::string>& Chapters(std::size_t corpus) {
  static std::map<std::size_t, std::vector<std::string>> cache;
  auto it = cache.find(corpus);
  if (it == cache.end()) {
    it =
        cache.emplace(corpus, testing::GenerateNovel(kCorpora[corpus].chapters, kCorpora[corpus].bytes).chapters).first;
  }
  return it->second;
}

std::size_t TotalBytes(const std::vector<std::string>& chapters) {
  std::size_t total = 0;
  for (const std::string& chapter : chapters) total += chapter.size();
  return total;
}

// The novel copied into memory, every chapter kept: what a caller holding all chapters at
// once pays beyond reading them.
void BM_CopyChapters(benchmark::State& state) {
  const auto& chapters = Chapters(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> copies(chapters.begin(), chapters.end());
    benchmark::DoNotOptimize(copies.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(chapters)));
  state.SetLabel(kCorpora[state.range(0)].name);
}

void BM_SuggestAds(benchmark::State& state) {
  const auto& chapters = Chapters(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    cli::AdSuggester suggester;
    for (const std::string& chapter : chapters) suggester.AddChapter(chapter);
    std::vector<cli::AdSuggestion> suggestions = suggester.Suggestions();
    if (suggestions.empty() || suggestions[0].ad != testing::kPlantedAd) state.SkipWithError("ad not first");
    benchmark::DoNotOptimize(suggestions.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(chapters)));
  state.SetLabel(kCorpora[state.range(0)].name);
}

// One 4 MB chapter (the 2,000 x 10 KB novel's first 400 chapters joined, full-width
// punctuation in it) before and after half-width conversion: nearly every line changes.
const std::pair<std::string, std::string>& BigChapter() {
  static const std::pair<std::string, std::string> texts = [] {
    std::string old_text;
    for (std::size_t i = 0; i < 400; ++i) old_text += Chapters(0)[i];
    return std::pair(old_text, text::ToHalfWidthUtf8(old_text));
  }();
  return texts;
}

// Both texts split into lines: the least any line diff does.
void BM_SplitBigChapter(benchmark::State& state) {
  const auto& [old_text, new_text] = BigChapter();
  for (auto _ : state) {
    for (std::string_view text : {std::string_view(old_text), std::string_view(new_text)}) {
      std::vector<std::string_view> lines;
      for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
      }
      benchmark::DoNotOptimize(lines.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (old_text.size() + new_text.size())));
}

void BM_UnifiedDiffBigChapter(benchmark::State& state) {
  const auto& [old_text, new_text] = BigChapter();
  for (auto _ : state) {
    std::string diff = cli::UnifiedDiff(old_text, new_text, "a", "b");
    benchmark::DoNotOptimize(diff.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (old_text.size() + new_text.size())));
}

double Fastest(const std::vector<double>& seconds) { return *std::min_element(seconds.begin(), seconds.end()); }

#define CLI_BENCHMARK(fn)             \
  BENCHMARK(fn)                       \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->Repetitions(5)                \
      ->DisplayAggregatesOnly(true)   \
      ->ComputeStatistics("min", Fastest)

CLI_BENCHMARK(BM_CopyChapters)->Arg(0)->Arg(1);
CLI_BENCHMARK(BM_SuggestAds)->Arg(0)->Arg(1);
CLI_BENCHMARK(BM_SplitBigChapter);
CLI_BENCHMARK(BM_UnifiedDiffBigChapter);

// Each benchmark's baseline for the ratio table.
const std::map<std::string, std::string> kBaselineOf = {
    {"BM_SuggestAds/0", "BM_CopyChapters/0"},
    {"BM_SuggestAds/1", "BM_CopyChapters/1"},
    {"BM_UnifiedDiffBigChapter", "BM_SplitBigChapter"},
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The fastest repetition is the one least disturbed by other work on the machine.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        seconds_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nratio to the baseline (the novel copied; the chapter split into lines), fastest of 5 "
        "repetitions (lower is better)\n");
    for (const auto& [name, time] : seconds_) {
      const auto baseline = kBaselineOf.find(name);
      if (baseline == kBaselineOf.end() || seconds_.count(baseline->second) == 0) continue;
      std::printf("  %-28s %8.1f ms %7.2fx\n", name.c_str(), time, time / seconds_.at(baseline->second));
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
