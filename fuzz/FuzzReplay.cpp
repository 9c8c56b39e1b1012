// Runs the protocol fuzz target over its seed inputs and over many inputs
// made from them by a fixed pseudo-random mutation, so that every build
// exercises the decoder even without a fuzzing compiler.
#include <gtest/gtest.h>

#include <random>

#include "protocol/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using namespace velmar::protocol;

Bytes hello() { return encodeFrame(static_cast<std::uint16_t>(Kind::Hello), 1, Hello{}); }

template <class T>
Bytes frame(const T& rec, std::uint32_t serial = 2) {
  return encodeFrame(static_cast<std::uint16_t>(KindOf<T>::value), serial, rec);
}

std::vector<Bytes> seeds() {
  std::vector<Bytes> out;
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  CreateWindow cw;
  cw.hmq = 0x10001;
  cw.parent = 1;
  cw.className = "#1";
  cw.text = "T";
  cw.frameFlags = 0x400;
  out.push_back(join({hello(), frame(CreateQueue{1}), frame(cw), frame(SetWindowPos{0x80000010u, 3, 0, 0, 10, 10, 0x1c0f}),
                      frame(ListWindows{1}), frame(QuerySwitchList{256})}));
  out.push_back(join({hello(), frame(CreateEventSem{"\\SEM32\\X", 0}), frame(WaitEventSem{0x300001, 50}),
                      frame(PostEventSem{0x300001}), frame(ResetEventSem{0x300001})}));
  out.push_back(join({hello(), frame(AddSwitchEntry{}), frame(SwitchToProgram{0x1001}),
                      frame(InjectInput{{{1, 0x1E, 0}, {1, 0x1E, 2}}}), frame(Lockup{}), frame(Unlock{"velmar"})}));
  out.push_back(join({hello(), frame(SendMsg{0x80000010u, 0x1000, 1, 2}), frame(SendReturn{1, 5}),
                      frame(SetHook{0, 1, "/x", "y"}), frame(AllocSharedMem{"\\SHAREMEM\\A", 64, 0, {1, 2, 3}})}));
  return out;
}

TEST(ProtocolFuzzReplay, SeedsAndTheirMutationsNeverCrashTheServer) {
  std::mt19937 rng(12345);
  for (const Bytes& seed : seeds()) {
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int round = 0; round < 300; ++round) {
      Bytes m = seed;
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
  SUCCEED();
}

}  // namespace
