// SPDX-License-Identifier: MIT
// Speed of the chapter text engine on a generated GBK novel, each operation beside a memcpy
// of the same bytes into a freshly allocated buffer (the least any transform that gives a
// new text must pay). Prints the ratios after the Google Benchmark table.
//
//   engine_bench                         the timings and ratios (100 MB novel)
//   engine_bench --novel-mb=N            another novel size
//   engine_bench --peak-rss-mb=1024 [--dir=D]
//                                        writes an N MB chapter file to D, cleans it through the
//                                        file layer (read, clean, stage, commit) and prints the
//                                        process's peak resident memory against the chapter size
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/detection.h"
#include "files/chapter_read.h"
#include "files/chapter_writer.h"
#include "files/run_folders.h"
#include "platform/code_page.h"
#include "text/chapter_cleaner.h"
#include "text/text_transforms.h"

namespace {

using namespace velmora::files;
using namespace velmora::text;

// 【本书首发www.example.net】: brackets and hanzi, which neither conversion touches, and
// ASCII, which half-width keeps, so the pipeline finds it after its half-width conversion.
const std::string kAdGbk = "\xA1\xBE\xB1\xBE\xCA\xE9\xCA\xD7\xB7\xA2www.example.net\xA1\xBF";
const std::string kAdUtf8 = "【本书首发www.example.net】";

class Random {
 public:
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_);
  }
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Appends about `bytes` of novel: hanzi, full-width punctuation every few characters, CR LF
// line ends, now and then a full-width letter or digit, and the ad every 2-6 KB.
void AppendNovel(std::string& out, std::size_t bytes, Random& random) {
  static const char* const kPunctuation[] = {"\xA3\xAC", "\xA1\xA3", "\xA1\xB0", "\xA1\xB1", "\xA3\xA1",
                                             "\xA3\xBF", "\xA1\xA2", "\xA3\xBA", "\xA1\xAD", "\xA1\xA1"};
  const std::size_t end = out.size() + bytes;
  std::size_t next_ad = out.size() + 2048 + random.Below(4096);
  while (out.size() < end) {
    const std::uint32_t line_chars = 30 + random.Below(90);
    for (std::uint32_t i = 0; i < line_chars; ++i) {
      const std::uint32_t roll = random.Below(100);
      if (roll < 12) {
        out += kPunctuation[random.Below(10)];
      } else if (roll < 14) {
        out += '\xA3';
        out += static_cast<char>(0xB0 + random.Below(42));  // full-width digits and letters
      } else {
        out += static_cast<char>(0xB0 + random.Below(0xF7 - 0xB0));
        out += static_cast<char>(0xA1 + random.Below(0xFE - 0xA1));
      }
    }
    out += "\r\n";
    if (out.size() >= next_ad) {
      out += kAdGbk;
      out += "\r\n";
      next_ad = out.size() + 2048 + random.Below(4096);
    }
  }
}

const std::string& Novel() {
  static const std::string novel = [] {
    std::size_t megabytes = 100;
    if (const char* size = std::getenv("VELMORA_BENCH_NOVEL_MB")) megabytes = std::strtoul(size, nullptr, 10);
    std::string text;
    text.reserve(megabytes << 20 | 4096);
    Random random;
    AppendNovel(text, megabytes << 20, random);
    return text;
  }();
  return novel;
}

// "AAAA…AB": an ad that almost matches at every byte.
const std::string& NearMiss() {
  static const std::string text = [] {
    std::string t(Novel().size() - 2, 'A');
    t += "AB";
    return t;
  }();
  return text;
}

// Hanzi pairs "\xB0\xA1" throughout, and an ad that fits at every second byte: every
// candidate the fast search finds is false.
const std::string& SecondBytes() {
  static const std::string text = [] {
    std::string t;
    t.reserve(Novel().size());
    while (t.size() < Novel().size()) t += "\xB0\xA1";
    return t;
  }();
  return text;
}

template <class Fn>
void Run(benchmark::State& state, const std::string& input, Fn&& fn) {
  for (auto _ : state) {
    auto result = fn(input);
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

struct Copy {
  std::unique_ptr<char[]> bytes;
  const char* data() const { return bytes.get(); }
};

Copy MemcpyFresh(const std::string& input) {
  Copy copy{std::unique_ptr<char[]>(new char[input.size()])};
  std::memcpy(copy.bytes.get(), input.data(), input.size());
  return copy;
}

void BM_Memcpy(benchmark::State& state) { Run(state, Novel(), MemcpyFresh); }
void BM_ToHalfWidth(benchmark::State& state) {
  Run(state, Novel(), [](const std::string& in) { return ToHalfWidth(in); });
}
void BM_ToFullWidth(benchmark::State& state) {
  Run(state, Novel(), [](const std::string& in) { return ToFullWidth(in); });
}
void BM_ReplaceAllDelete(benchmark::State& state) {
  Run(state, Novel(), [](const std::string& in) { return ReplaceAll(in, kAdGbk, ""); });
}
void BM_ReplaceAllMark(benchmark::State& state) {
  Run(state, Novel(), [](const std::string& in) { return ReplaceAll(in, kAdGbk, "====="); });
}
void BM_ReplaceAllNearMiss(benchmark::State& state) {
  Run(state, NearMiss(), [](const std::string& in) { return ReplaceAll(in, "AB", ""); });
}
void BM_MemcpyNearMiss(benchmark::State& state) { Run(state, NearMiss(), MemcpyFresh); }
void BM_ReplaceAllSecondBytes(benchmark::State& state) {
  std::string find;
  while (find.size() < 40) find += find.size() % 2 == 0 ? '\xA1' : '\xB0';
  Run(state, SecondBytes(), [&](const std::string& in) { return ReplaceAll(in, find, ""); });
}
void BM_PipelineHalfDelete(benchmark::State& state) {
  const ChapterCleaner cleaner({Width::kHalf, false, {kAdUtf8}});
  Run(state, Novel(), [&](const std::string& in) { return cleaner.Clean(in).text; });
}
void BM_PipelineFullMark(benchmark::State& state) {
  const ChapterCleaner cleaner({Width::kFull, true, {kAdUtf8}});
  Run(state, Novel(), [&](const std::string& in) { return cleaner.Clean(in).text; });
}

// The same work into an output buffer that is already in memory: what the computation
// costs apart from the kernel handing out fresh pages, which dominates the cold figures on
// machines where page faults are slow.
void BM_MemcpyWarm(benchmark::State& state) {
  const std::string& input = Novel();
  std::string out(input.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), input.data(), input.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
template <void (*Append)(std::string&, std::string_view, CharWalk)>
void WarmConversion(benchmark::State& state) {
  const std::string& input = Novel();
  std::string out;
  out.reserve(2 * input.size());
  Append(out, input, CharWalk::kGbk);  // brings the pages of the output in
  for (auto _ : state) {
    out.clear();
    Append(out, input, CharWalk::kGbk);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
void BM_ToHalfWidthWarm(benchmark::State& state) { WarmConversion<AppendHalfWidth>(state); }
void BM_ToFullWidthWarm(benchmark::State& state) { WarmConversion<AppendFullWidth>(state); }

// The encoding detection, on the whole novel and on the novel cut into chapters of 10 KB (a
// run detects chapter by chapter), in GBK and in UTF-8. No new text is made, so these are
// compared before and after a change of the rule rather than with the memcpy.
constexpr std::size_t kChapterBytes = 10 << 10;
const std::string& NovelUtf8() {
  static const std::string text = velmora::platform::GbkToUtf8(Novel());
  return text;
}
void DetectChapters(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    std::size_t gbk = 0;
    for (std::size_t at = 0; at < input.size(); at += kChapterBytes) {
      // A cut may split a character; the detection takes damage at the ends in its stride.
      const auto detected = velmora::encoding::DetectEncoding(std::string_view(input).substr(at, kChapterBytes));
      gbk += detected == velmora::encoding::ChapterEncoding::kGbk ? 1 : 0;
    }
    benchmark::DoNotOptimize(gbk);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
void BM_DetectGbkNovel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmora::encoding::DetectEncoding(Novel()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Novel().size()));
}
void BM_DetectGbkChapters(benchmark::State& state) { DetectChapters(state, Novel()); }
void BM_DetectUtf8Chapters(benchmark::State& state) { DetectChapters(state, NovelUtf8()); }

// Each benchmark's baseline for the ratio table.
const std::map<std::string, std::string> kBaselineOf = {
    {"BM_ToHalfWidth", "BM_Memcpy"},
    {"BM_ToFullWidth", "BM_Memcpy"},
    {"BM_ReplaceAllDelete", "BM_Memcpy"},
    {"BM_ReplaceAllMark", "BM_Memcpy"},
    {"BM_PipelineHalfDelete", "BM_Memcpy"},
    {"BM_PipelineFullMark", "BM_Memcpy"},
    {"BM_ReplaceAllNearMiss", "BM_MemcpyNearMiss"},
    {"BM_ReplaceAllSecondBytes", "BM_MemcpyNearMiss"},
    {"BM_ToHalfWidthWarm", "BM_MemcpyWarm"},
    {"BM_ToFullWidthWarm", "BM_MemcpyWarm"},
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The fastest repetition is the one least disturbed by other work on the machine.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio to the baseline memcpy, fastest of 5 repetitions (lower is better)\n");
    for (const auto& [name, seconds] : seconds_) {
      const auto baseline = kBaselineOf.find(name);
      if (baseline == kBaselineOf.end() || seconds_.count(baseline->second) == 0) continue;
      std::printf("  %-24s %5.2fx\n", name.c_str(), seconds / seconds_.at(baseline->second));
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

long PeakRssKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The memory a large chapter needs through the whole per-chapter path.
int MeasurePeakRss(std::size_t megabytes, const std::string& directory) {
  const std::string path = directory + "/velmora-peak-rss-chapter.txt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Random random;
    std::string piece;
    for (std::size_t written = 0; written < (megabytes << 20); written += piece.size()) {
      piece.clear();
      AppendNovel(piece, std::size_t{8} << 20, random);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const long before = PeakRssKilobytes();
  std::size_t chapter_bytes = 0;
  std::size_t replacements = 0;
  {
    ChapterRead read = ReadChapterFile(path);
    chapter_bytes = read.bytes.size();
    const ChapterCleaner cleaner({Width::kHalf, false, {kAdUtf8}});
    CleanResult result = cleaner.Clean(read.bytes);
    replacements = result.replacements;
    read = ChapterRead();  // the batch lets go of the original before writing
    RunFolders folders;
    ChapterWriter writer(folders);
    writer.Stage(path, result.text);
    result = CleanResult();
    writer.Commit();
  }
  const long peak = PeakRssKilobytes();
  ::unlink(path.c_str());
  std::printf("chapter %.1f MB, %zu ads removed; peak resident %.1f MB (%.2fx the chapter; %.1f MB before)\n",
              static_cast<double>(chapter_bytes) / (1 << 20), replacements, static_cast<double>(peak) / 1024,
              static_cast<double>(peak) * 1024 / static_cast<double>(chapter_bytes),
              static_cast<double>(before) / 1024);
  return 0;
}

}  // namespace

double Fastest(const std::vector<double>& seconds) { return *std::min_element(seconds.begin(), seconds.end()); }

#define ENGINE_BENCHMARK(fn)          \
  BENCHMARK(fn)                       \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->Repetitions(5)                \
      ->DisplayAggregatesOnly(true)   \
      ->ComputeStatistics("min", Fastest)

ENGINE_BENCHMARK(BM_Memcpy);
ENGINE_BENCHMARK(BM_ToHalfWidth);
ENGINE_BENCHMARK(BM_ToFullWidth);
ENGINE_BENCHMARK(BM_ReplaceAllDelete);
ENGINE_BENCHMARK(BM_ReplaceAllMark);
ENGINE_BENCHMARK(BM_PipelineHalfDelete);
ENGINE_BENCHMARK(BM_PipelineFullMark);
ENGINE_BENCHMARK(BM_MemcpyNearMiss);
ENGINE_BENCHMARK(BM_ReplaceAllNearMiss);
ENGINE_BENCHMARK(BM_ReplaceAllSecondBytes);
ENGINE_BENCHMARK(BM_MemcpyWarm);
ENGINE_BENCHMARK(BM_ToHalfWidthWarm);
ENGINE_BENCHMARK(BM_ToFullWidthWarm);
ENGINE_BENCHMARK(BM_DetectGbkNovel);
ENGINE_BENCHMARK(BM_DetectGbkChapters);
ENGINE_BENCHMARK(BM_DetectUtf8Chapters);

int main(int argc, char** argv) {
  std::vector<char*> rest;
  std::size_t peak_rss_mb = 0;
  std::string directory = "/tmp";
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--peak-rss-mb=")) {
      peak_rss_mb = std::strtoul(argv[i] + 14, nullptr, 10);
    } else if (arg.starts_with("--dir=")) {
      directory = argv[i] + 6;
    } else if (arg.starts_with("--novel-mb=")) {
      ::setenv("VELMORA_BENCH_NOVEL_MB", argv[i] + 11, 1);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (peak_rss_mb > 0) return MeasurePeakRss(peak_rss_mb, directory);
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
