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

// Frames and their children placed and sized at the ends of the coordinate
// range, drawn into and shown: once found by the fuzzer as signed overflow
// in the rectangle arithmetic of layout and rendering.
Bytes extremeGeometry() {
  constexpr std::int32_t kMax = 0x7FFFFFFF, kMin = -kMax - 1;
  Bytes all;
  auto add = [&](const Bytes& b) { all.insert(all.end(), b.begin(), b.end()); };
  add(hello());
  add(frame(CreateQueue{1}));
  CreateWindow cw;
  cw.hmq = 0x10001;
  cw.parent = 1;
  cw.className = "#1";
  cw.text = "Far";
  cw.style = 0x80000000u;
  cw.frameFlags = 0x0000C63F;
  cw.x = kMax - 5;
  cw.y = kMin;
  cw.cx = kMax;
  cw.cy = kMax;
  add(frame(cw));
  cw.parent = 0x80000010u;
  cw.frameFlags = 0;
  cw.className = "#3";
  cw.x = kMin;
  cw.y = kMax;
  add(frame(cw));
  add(frame(SetWindowPos{0x80000010u, 3, kMax, kMax, kMax, kMax, 0x008F}));
  DrawBatch batch;
  batch.hwnd = 0x80000011u;
  batch.x = kMin;
  batch.y = kMin;
  batch.cx = kMax;
  batch.cy = kMax;
  for (std::uint32_t kind = 1; kind <= 8; ++kind) {
    DrawOp op;
    op.kind = kind;
    op.x = kMax - 1;
    op.y = kMin;
    op.cx = kMax;
    op.cy = kMax;
    op.px = kMin;
    op.py = kMax;
    op.qx = kMax;
    op.qy = kMin;
    op.cxBorder = kMax;
    op.cyBorder = kMax;
    op.text = "W";
    op.clipX = kMin;
    op.clipY = kMin;
    op.clipCx = kMax;
    op.clipCy = kMax;
    op.image.cx = 2;
    op.image.cy = 2;
    op.image.bitCount = 24;
    op.image.pixels = Bytes(12, 0x55);
    batch.ops.push_back(op);
  }
  add(frame(batch));
  add(frame(InvalidateRect{0x80000010u, 0, kMax, kMax, kMax, kMax, 1}));
  add(frame(Screenshot{0, 1}));
  add(frame(Screenshot{0x80000011u, 0}));
  add(frame(InjectInput{{{2, 1, 0, kMax, kMax}, {2, 1, 2, kMin, kMin}, {2, 0, 1, kMax, kMin}}}));
  add(frame(SetWindowPos{0x80000010u, 3, kMin, kMin, kMax, kMax, 0x0C03}));
  cw.parent = 1;
  cw.frameFlags = 0x0000C63F;
  cw.className = "#1";
  cw.x = kMin;
  cw.y = kMin;
  cw.cx = kMin;
  cw.cy = kMin;
  add(frame(cw));
  add(frame(SetWindowPos{0x80000012u, 3, kMax, kMax, kMax, kMax, 0x008F}));
  add(frame(Screenshot{0, 1}));
  return all;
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
  out.push_back(extremeGeometry());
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
