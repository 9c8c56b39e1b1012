// The seed inputs of the fuzz targets, made from the real formats: the
// corpus generator writes them into fuzz/corpus, one folder per target.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol/Protocol.h"

namespace fuzzseeds {

using velmar::protocol::Bytes;
using namespace velmar::protocol;

using Seed = std::pair<std::string, Bytes>;  // file name, contents

inline Bytes hello() { return encodeFrame(static_cast<std::uint16_t>(Kind::Hello), 1, Hello{}); }

template <class T>
Bytes frame(const T& rec, std::uint32_t serial = 2) {
  return encodeFrame(static_cast<std::uint16_t>(KindOf<T>::value), serial, rec);
}

// Frames and their children placed and sized at the ends of the coordinate
// range, drawn into and shown: once found by the fuzzer as signed overflow
// in the rectangle arithmetic of layout and rendering.
inline Bytes extremeGeometry() {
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

// A frame given a picture too large for memory and one at the far left
// of the coordinate range, each shot alone: once found by the fuzzer as an
// allocation of 8 GB that took the desktop down, and as signed overflow
// where the renderer moved the window's picture to its canvas.
inline Bytes shotOfAWindow(std::int32_t x, std::int32_t cx, std::int32_t cy) {
  Bytes all;
  auto add = [&](const Bytes& b) { all.insert(all.end(), b.begin(), b.end()); };
  add(hello());
  add(frame(CreateQueue{1}));
  CreateWindow cw;
  cw.hmq = 0x10001;
  cw.parent = 1;
  cw.className = "#1";
  cw.text = "Shot";
  cw.style = 0x80000000u;
  cw.frameFlags = 0x0000C23F;  // as the standard frame, but placed where asked
  cw.x = x;
  cw.cx = cx;
  cw.cy = cy;
  add(frame(cw));
  add(frame(Screenshot{0x80000010u, 0}));
  return all;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What programs say to the desktop: windows, semaphores, input and the
// lock-up, sends, hooks and shared memory. Inputs that once found a fault
// are kept as "regress-" seeds.
inline std::vector<Seed> protocolSeeds() {
  CreateWindow cw;
  cw.hmq = 0x10001;
  cw.parent = 1;
  cw.className = "#1";
  cw.text = "T";
  cw.frameFlags = 0x400;
  return {
      {"windows", join({hello(), frame(CreateQueue{1}), frame(cw), frame(SetWindowPos{0x80000010u, 3, 0, 0, 10, 10, 0x1c0f}),
                        frame(ListWindows{1}), frame(QuerySwitchList{256}), frame(QueryFrame{0, 1}),
                        frame(Screenshot{0, 1})})},
      {"semaphores", join({hello(), frame(CreateEventSem{"\\SEM32\\X", 0}), frame(OpenEventSem{"\\SEM32\\X", 0}),
                           frame(OpenEventSem{"", 0x300001}), frame(CloseEventSem{0x300001}),
                           frame(CloseEventSem{0x300001})})},
      {"input-and-lockup",
       join({hello(), frame(AddSwitchEntry{}), frame(SwitchToProgram{0x1001}), frame(InjectInput{{{1, 0x1E, 0}, {1, 0x1E, 2}}}),
             frame(Lockup{}), frame(InjectInput{{{1, 0x1E, 0}, {1, 0x1C, 0}}}), frame(Unlock{"velmar"})})},
      {"send-hooks-memory", join({hello(), frame(SendMsg{0x80000010u, 0x1000, 1, 2}), frame(SendReturn{1, 5}),
                                  frame(SetHook{0, 1, "/x", "y"}), frame(AllocSharedMem{"\\SHAREMEM\\A", 64, 0, {1, 2, 3}})})},
      {"channels", join({hello(), frame(CreateQueue{1}), frame(cw), frame(OpenChannel{0x80000010u, 1}),
                         frame(OpenChannel{0x80000099u, 0}), frame(PostMsg{0x80000010u, 0, 0x1000, 1, 2}),
                         frame(OpenChannel{0x80000010u, 0})})},
      {"regress-extreme-geometry", extremeGeometry()},
      {"regress-window-too-large-to-draw", shotOfAWindow(0, 0, 2147483519)},
      {"regress-window-at-the-far-left", shotOfAWindow(-2147483647 - 1, 40, 30)},
  };
}

// What the desktop sends a program: posted, input and sent messages for its
// queue 0x10001 and window 0x80000010, the hooks, windows gone, and replies.
inline std::vector<Seed> clientEventSeeds() {
  auto event = [](const auto& ev) { return encodeFrame(static_cast<std::uint16_t>(KindOf<std::decay_t<decltype(ev)>>::value), 0, ev); };
  HooksEvent hooks;
  hooks.hooks.push_back(HookInfo{1, 1, 42, "/nowhere/ZORVHOOK.DLL", "HotKeyHook"});
  return {
      {"posted", join({event(PostedEvent{0x10001, 0x80000010u, 0x1000, 1, 2, 3}), event(PostedEvent{0x10001, 0, 1, 0, 0, 0})})},
      {"input", event(InputEvent{0x10001, 7, 0x80000010u, 0x7A, 0x1E000001, 0x61, 5, 10, 20})},
      {"sent", event(SentEvent{0x10001, 9, 0x80000010u, 0x1000, 1, 2})},
      {"hooks", event(hooks)},
      {"windows-gone", event(WindowsGoneEvent{{0x80000010u, 0x80000011u}})},
      {"paint", join({event(PaintEvent{0x10001, 0x80000010u, 0, 0, 40, 20, 3}),
                      event(PaintEvent{0x10001, 0x80000099u, -5, -5, 1 << 30, 7, 4})})},
      {"reply", encodeFrame(static_cast<std::uint16_t>(static_cast<std::uint16_t>(Kind::QueryStatus) | kReplyBit), 1,
                            StatusReply{})},
      {"unknown-queue", event(PostedEvent{0x20002, 0x80000099u, 0x1000, 1, 2, 3})},
      {"channels", join({event(ChannelEvent{0, kChannelOwnBell, 0, 0}), event(ChannelEvent{1, kChannelMemory, 1, 2}),
                         event(ChannelEvent{1, kChannelPeerBell, 1, 2}), event(ChannelDrainEvent{1, 5, 9}),
                         event(ChannelClosedEvent{1}), event(ChannelClosedEvent{7})})},
  };
}

}  // namespace fuzzseeds
