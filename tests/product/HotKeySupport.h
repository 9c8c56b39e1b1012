// A desktop with the hot-key hook installed by HOOKHOST.EXE, and SAMPLE.EXE
// windows to press keys in.
#pragma once

#include <algorithm>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"

namespace hotkey {

using namespace std::chrono_literals;
using nlohmann::json;

class HookDesk {
 public:
  // Starts the hook host with the given store options and waits until it is
  // ready (its frame carries the title HOOKHOST).
  void startHost(std::vector<std::string> options) {
    logFile_ = (desk_.prefix() / "hookhost.log").string();
    std::vector<std::string> args = {"--log", logFile_};
    args.insert(args.end(), options.begin(), options.end());
    desk_.runProgram("HOOKHOST.EXE", args);
    ASSERT_TRUE(desk_.waitUntil([&] { return desk_.windowTitled("HOOKHOST").has_value(); }))
        << "the hook host did not get ready";
  }

  // Starts SAMPLE.EXE with a title and waits for its window; returns it.
  std::uint32_t startSample(const std::string& title, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--title", title};
    args.insert(args.end(), extra.begin(), extra.end());
    desk_.runProgram("SAMPLE.EXE", args);
    std::uint32_t hwnd = 0;
    // Ready once it has shown (and so activated) itself, unless it starts hidden.
    bool hidden = std::find(extra.begin(), extra.end(), "hidden") != extra.end();
    EXPECT_TRUE(desk_.waitUntil([&] {
      auto w = desk_.windowTitled(title);
      if (w) hwnd = (*w)["hwnd"].get<std::uint32_t>();
      return w.has_value() && (hidden || (*w)["visible"].get<bool>());
    })) << title;
    return hwnd;
  }

  json window(std::uint32_t hwnd) {
    for (const json& w : desk_.windows()) {
      if (w["hwnd"].get<std::uint32_t>() == hwnd) return w;
    }
    return json::object();
  }
  bool is(std::uint32_t hwnd, const char* field) {
    json w = window(hwnd);
    return w.contains(field) && w[field].get<bool>();
  }
  bool waitFor(std::uint32_t hwnd, const char* field, bool value = true) {
    return desk_.waitUntil([&] { return is(hwnd, field) == value; });
  }

  void activate(std::uint32_t hwnd) {
    auto r = desk_.velmar({"activate", std::to_string(hwnd)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(waitFor(hwnd, "active"));
  }

  // Presses keys on the focus window; returns once they were retrieved.
  void key(std::vector<std::string> combos) {
    std::vector<std::string> args = {"key"};
    args.insert(args.end(), combos.begin(), combos.end());
    auto r = desk_.velmar(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // Key-down messages with the scan code a SAMPLE.EXE window received.
  int keyDownsReceived(std::uint32_t hwnd, unsigned scan) {
    auto r = desk_.velmar({"received", std::to_string(hwnd)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    int n = 0;
    for (const json& m : r.json()) {
      std::uint32_t mp1 = m["mp1"].get<std::uint32_t>();
      if ((mp1 >> 24) == scan && (mp1 & 0x0040) == 0) n++;
    }
    return n;
  }
  int keyUpsReceived(std::uint32_t hwnd, unsigned scan) {
    auto r = desk_.velmar({"received", std::to_string(hwnd)});
    int n = 0;
    for (const json& m : r.json()) {
      std::uint32_t mp1 = m["mp1"].get<std::uint32_t>();
      if ((mp1 >> 24) == scan && (mp1 & 0x0040) != 0) n++;
    }
    return n;
  }
  // Waits until the window has seen the release of the key: everything the
  // hook did with the key-down is over by then.
  bool waitKeyUp(std::uint32_t hwnd, unsigned scan, int count = 1) {
    return desk_.waitUntil([&] { return keyUpsReceived(hwnd, scan) >= count; });
  }
  int messagesReceived(std::uint32_t hwnd) { return (int)desk_.velmar({"received", std::to_string(hwnd)}).json().size(); }

  // The private messages the host's frame received, as "0x1001 0 0" lines.
  std::vector<std::string> hostLog() {
    std::vector<std::string> lines;
    std::ifstream in(logFile_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  scenario::Desktop& desk() { return desk_; }

 private:
  scenario::Desktop desk_;
  std::string logFile_;
};

}  // namespace hotkey
