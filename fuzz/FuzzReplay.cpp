// Runs a fuzz target over its corpus in the source tree (the generated seeds
// and the regression inputs kept from findings) and over many inputs made
// from them by a fixed pseudo-random mutation, so that every build exercises
// the target even without a fuzzing compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::pair<std::string, Bytes>> corpus() {
  std::vector<std::pair<std::string, Bytes>> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(VELMAR_CORPUS_DIR, ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace_back(e.path().filename().string(), Bytes((std::istreambuf_iterator<char>(in)), {}));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FuzzReplay, TheCorpusAndItsMutationsAreHandled) {
  auto inputs = corpus();
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << VELMAR_CORPUS_DIR << " (build/bin/fuzz_corpus fuzz/corpus makes it)";
  std::mt19937 rng(12345);
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    for (int round = 0; round < VELMAR_REPLAY_ROUNDS; ++round) {
      Bytes m = input;
      int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits && !m.empty(); ++e) {
        std::size_t at = rng() % m.size();
        switch (rng() % 4) {
          case 0: m[at] = static_cast<std::uint8_t>(rng()); break;
          case 1: m.erase(m.begin() + static_cast<long>(at)); break;
          case 2: m.insert(m.begin() + static_cast<long>(at), static_cast<std::uint8_t>(rng())); break;
          case 3: m.resize(at); break;
        }
      }
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
}

}  // namespace
