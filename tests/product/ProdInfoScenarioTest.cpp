// ZORVANK.EXE's product information dialog (command 310) as a user meets
// it: its version line toggled by any mouse button, its logo drawn again
// after being covered, its picture OK button held and let go, its three ways
// of closing, F1 in it, and the hot-key hook and the main window's posted
// messages working while it is open.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "draw/Png.h"
#include "HOTSTORE.H"
#include "ZORVHOOK.H"
#include "ZorvankProfile.h"
#include "velmar.h"

using nlohmann::json;
using scenario::Desktop;

namespace {

const char* const kTitle = "Zorvank/2";
constexpr int kVersionLine = 402, kPlaceholder = 401, kOk = 1;
const char* const kVersion = "Version 2.2.0, 07/01/95";
const char* const kCredit = "With thanks to everyone who tested Zorvank/2.";

class ProdInfo : public ::testing::Test {
 protected:
  Desktop d_;
  std::uint32_t main_ = 0;
  std::uint32_t dialog_ = 0;

  void SetUp() override {
    ASSERT_TRUE(WriteZorvankProfile());
    d_.runProgram("ZORVANK.EXE");
    ASSERT_TRUE(d_.waitUntil([&] { return (main_ = d_.hwndOf(kTitle)) != 0; }));
    ASSERT_TRUE(d_.waitUntil([&] { return (*d_.windowTitled(kTitle))["visible"].get<bool>(); }));
  }
  // "~Product information" from the Help menu, as a click on it would.
  void open() {
    ASSERT_EQ(d_.velmar({"menu", std::to_string(main_), "310"}).exitCode, 0);
    ASSERT_TRUE(d_.waitUntil([&] {
      auto list = d_.velmar({"dialogs"}).json();
      if (list.empty()) return false;
      dialog_ = list[0]["hwnd"];
      return text(kVersionLine) == kVersion;
    }));
  }
  json control(int id) const {
    for (const auto& c : d_.velmar({"controls", std::to_string(dialog_)}).json())
      if (c["id"] == id) return c;
    return json::object();
  }
  std::string text(int id) const { return control(id).value("text", std::string()); }
  bool open_() const { return !d_.velmar({"dialogs"}).json().empty(); }
  json frame(std::uint32_t hwnd) const {
    for (const auto& w : d_.velmar({"windows"}).json())
      if (w["hwnd"] == hwnd) return w;
    return json::object();
  }
  // A point of the dialog on the screen, from its lower-left corner.
  std::vector<std::string> at(int dx, int dy) const {
    json f = frame(dialog_);
    return {std::to_string(f["x"].get<int>() + dx), std::to_string(f["y"].get<int>() + dy)};
  }
  std::vector<std::string> centreOf(int id) const {
    json r = control(id)["rect"];
    return at(r["x"].get<int>() + r["cx"].get<int>() / 2, r["y"].get<int>() + r["cy"].get<int>() / 2);
  }
  // The pointer drawn over the OK button, where it lies in the button.
  std::vector<std::pair<int, int>> pictures() const {
    std::vector<std::pair<int, int>> out;
    auto draws = d_.velmar({"draws", control(kOk)["hwnd"].dump()}).json();
    for (const auto& op : draws["ops"])
      if (op["op"] == "pointer") out.push_back({op["x"], op["y"]});
    return out;
  }
  // The logo: a bitmap in the dialog's own drawing, over the placeholder.
  int logos() const {
    int n = 0;
    json place = control(kPlaceholder)["rect"];
    json draws = d_.velmar({"draws", std::to_string(dialog_)}).json();
    for (const auto& op : draws["ops"])
      if (op["op"] == "bitmap" && op["id"] == 401 && op["x"] == place["x"] && op["y"] == place["y"] &&
          op["cx"] == place["cx"] && op["cy"] == place["cy"])
        ++n;
    return n;
  }
};

}  // namespace

TEST_F(ProdInfo, OpensWithTheVersionLineAndAnyMouseButtonTogglesIt) {
  open();
  auto list = d_.velmar({"dialogs"}).json();
  EXPECT_EQ(list[0]["template"], 413);
  EXPECT_EQ(list[0]["title"], kTitle);
  EXPECT_TRUE(list[0]["modal"].get<bool>());
  // Its owner is the main window's client; the main window takes no input
  // meanwhile, and activating it brings the dialog.
  ASSERT_EQ(d_.velmar({"activate", std::to_string(main_)}).exitCode, 0);
  EXPECT_TRUE(frame(dialog_).value("active", false));
  EXPECT_FALSE(frame(main_).value("active", true));
  // The icon is the program's own, the OK button the picture button.
  EXPECT_EQ(control(301)["kind"], "icon");
  EXPECT_EQ(control(kOk)["text"], "  ~OK");
  EXPECT_TRUE(control(kOk)["default"].get<bool>());
  struct Case {
    const char* button;
    const char* line;
  };
  const Case cases[] = {{"1", kCredit}, {"2", kVersion}, {"3", kCredit}, {"1", kVersion}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("button ") + c.button);
    auto p = at(40, 60);  // a legal line: statics let the click through to the dialog
    ASSERT_EQ(d_.velmar({"click", p[0], p[1], "--button", c.button}).exitCode, 0);
    EXPECT_TRUE(d_.waitUntil([&] { return text(kVersionLine) == c.line; })) << text(kVersionLine);
  }
}

TEST_F(ProdInfo, TheLogoIsDrawnAgainAfterBeingCoveredAndUncovered) {
  open();
  ASSERT_TRUE(d_.waitUntil([&] { return logos() == 1; }));
  EXPECT_EQ(control(kPlaceholder)["visible"], false) << "the placeholder itself never shows";
  // The logo's set pixels take the static-text colour over the placeholder.
  auto inkOnLogo = [&] {
    std::string file = (d_.prefix() / "prodinfo.png").string();
    if (d_.velmar({"shot", file, "--no-pointer"}).exitCode != 0) return -1;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto png = velmar::draw::decodePng(bytes);
    if (!png) return -1;
    json f = frame(dialog_), r = control(kPlaceholder)["rect"];
    int n = 0;
    for (int y = 0; y < r["cy"].get<int>(); ++y)
      for (int x = 0; x < r["cx"].get<int>(); ++x)
        n += png->at(f["x"].get<int>() + r["x"].get<int>() + x, f["y"].get<int>() + r["y"].get<int>() + y) == 0;
    return n;
  };
  int before = 0;
  ASSERT_TRUE(d_.waitUntil([&] { return (before = inkOnLogo()) > 1000; })) << before;
  // A window over the dialog, then the dialog in front again: it paints,
  // and the logo comes back over the placeholder.
  std::uint32_t cover = d_.startSample("COVER");
  ASSERT_EQ(d_.velmar({"activate", std::to_string(cover)}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return frame(cover)["z"] == 0; }));
  ASSERT_TRUE(d_.waitUntil([&] { return inkOnLogo() < before / 2; })) << "the cover hides the logo";
  ASSERT_EQ(d_.velmar({"activate", std::to_string(dialog_)}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return inkOnLogo() == before; })) << inkOnLogo() << " of " << before;
  EXPECT_EQ(logos(), 1);
}

TEST_F(ProdInfo, ThePictureOfOkMovesWhileHeldAndOkEndsTheDialog) {
  open();
  ASSERT_TRUE(d_.waitUntil([&] { return pictures() == std::vector<std::pair<int, int>>{{3, 3}}; }));
  auto p = centreOf(kOk);
  ASSERT_EQ(d_.velmar({"press", p[0], p[1]}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return pictures() == std::vector<std::pair<int, int>>{{4, 2}}; }));
  EXPECT_TRUE(control(kOk)["hilited"].get<bool>());
  EXPECT_TRUE(open_());
  ASSERT_EQ(d_.velmar({"release", p[0], p[1]}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return !open_(); }));
  // The main window is usable again.
  EXPECT_TRUE(d_.waitUntil([&] { return frame(main_).value("active", false); }));
}

TEST_F(ProdInfo, EscAndTheSystemMenusCloseEndItToo) {
  open();
  ASSERT_EQ(d_.velmar({"key", "esc"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return !open_(); }));
  open();
  ASSERT_EQ(d_.velmar({"menu", std::to_string(dialog_), std::to_string(SC_CLOSE)}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return !open_(); }));
  // Each opening starts again with the version line.
  open();
  EXPECT_EQ(text(kVersionLine), kVersion);
}

TEST_F(ProdInfo, F1ShowsTheDialogsHelpPanel) {
  open();
  // The focus is on OK, which the dialog's help subtable does not list: the
  // main window says so in its message box, then the dialog's extended
  // help panel shows.
  ASSERT_EQ(d_.velmar({"key", "f1"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return d_.velmar({"msgbox"}).json().size() == 1; }));
  auto box = d_.velmar({"msgbox"}).json()[0];
  EXPECT_NE(box["text"].get<std::string>().find("HELP_SUBITEM_NOT_FOUND"), std::string::npos);
  EXPECT_EQ(box["owner"], main_);
  ASSERT_EQ(d_.velmar({"answer", "enter"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] {
    auto r = d_.velmar({"help"});
    return r.exitCode == 0 && r.json().size() == 1 && r.json()[0]["panel"] == 310;
  })) << d_.velmar({"help"}).out;
  EXPECT_TRUE(open_()) << "help leaves the dialog open";
}

TEST_F(ProdInfo, TheHookAndThePostedMessagesWorkWhileItIsOpen) {
  open();
  // Alt+F11 would hide the main window, but its accelerator is the disabled
  // owner's; Shift+Ctrl+0 is a hot key, and its posted UM_SHOWMAIN runs in
  // the dialog's loop: with the main window hidden first, it comes back.
  auto client = d_.velmar({"windows", std::to_string(main_)}).json();
  std::uint32_t hwndClient = 0;
  for (const auto& w : client)
    if (w["id"] == FID_CLIENT) hwndClient = w["hwnd"];
  ASSERT_NE(hwndClient, 0u);
  ASSERT_EQ(d_.velmar({"run", "--wait", "PROBE.EXE", "post", std::to_string(hwndClient), std::to_string(WM_COMMAND),
                       "303"})
                .exitCode,
            0);
  ASSERT_TRUE(d_.waitUntil([&] { return !frame(main_).value("visible", true); }));
  ASSERT_TRUE(open_()) << "the dialog stays while its owner hides";
  ASSERT_EQ(d_.velmar({"key", "shift-ctrl-0"}).exitCode, 0);
  EXPECT_TRUE(d_.waitUntil([&] { return frame(main_).value("visible", false); }));
  EXPECT_TRUE(open_());
  // A posted help request runs too: UM_SHOWHELP shows its panel over the dialog.
  ASSERT_EQ(d_.velmar({"run", "--wait", "PROBE.EXE", "post", std::to_string(hwndClient), std::to_string(UM_SHOWHELP),
                       "501"})
                .exitCode,
            0);
  EXPECT_TRUE(d_.waitUntil([&] {
    auto r = d_.velmar({"help"});
    return r.exitCode == 0 && r.json().size() == 1 && r.json()[0]["panel"] == 501;
  }));
  EXPECT_TRUE(open_());
}
