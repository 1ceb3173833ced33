// SPDX-License-Identifier: MIT
// A stand-in for the libFuzzer driver where the compiler has none: replays the files given
// on the command line, then feeds a bounded number of random inputs built from the bytes
// that matter to the character walk.
//
//   text_fuzzer [--runs=N] [--seed=S] [file...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  unsigned long runs = 20000;
  unsigned long seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--runs=")) {
      runs = std::strtoul(argv[i] + 7, nullptr, 10);
    } else if (arg.starts_with("--seed=")) {
      seed = std::strtoul(argv[i] + 7, nullptr, 10);
    } else {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
  }
  static const std::uint8_t kInteresting[] = {0xA1, 0xA3, 0xB0, 0xAB, 0xEE, 0xEF, 0xFE, 0xFF, 0x80, 0xE2, 0xE3,
                                              0xBC, 0xBD, 0xBF, 0x98, 0x85, 0x41, 0x42, 0x20, 0x7E, 0x0D, 0x0A};
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> input;
  for (unsigned long run = 0; run < runs; ++run) {
    // Mostly short inputs, now and then one long enough for many 64-byte blocks.
    const std::size_t size = random() % (run % 16 == 0 ? 2048 : 160);
    input.resize(size);
    for (std::uint8_t& byte : input) {
      byte = random() % 4 == 0 ? static_cast<std::uint8_t>(random()) : kInteresting[random() % sizeof kInteresting];
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%lu random inputs passed\n", runs);
  return 0;
}
