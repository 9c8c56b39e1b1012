// The installer's message boxes: text, buttons, icon, window id and alarm of
// each message, with and without a help instance.
#include <gtest/gtest.h>

#include <string>

#include "INSTALL.H"

namespace {

// Checks what ComposeInstallMessage hands back and how the installer's two help hooks respond. The
// helper compose gathers the function's output parameters into one Composed value, which a
// table-driven test and several plain tests then compare field by field. The last part calls
// HelpKeyFilter and HelpNotification directly, with a counting procedure standing in for the
// default one. That part uses the globals gDefaultCalls and gInstall, so the key test sets both
// before it relies on them.
struct Composed {
  std::string text;
  ULONG style = 0;
  ULONG idWindow = 0;
  LONG alarm = 0;
};

// A null args is passed on as it is, which the tests for missing arguments rely on. The text is
// copied into the result because the buffer ends with this call.
Composed compose(ULONG id, const MessageArgs* args, bool help) {
  Composed c;
  CHAR text[1280];
  ComposeInstallMessage(id, args, help ? TRUE : FALSE, text, sizeof text, &c.style, &c.idWindow, &c.alarm);
  c.text = text;
  return c;
}

// Buttons and icon are each one value inside a group of bits, so a test masks the group and
// compares the whole value. Other style bits, such as MB_MOVEABLE, then do not disturb the
// comparison.
constexpr ULONG kButtons = 0x000F;
constexpr ULONG kIcons = 0x00F0;
// Differs from the 0 that Composed starts with, so an alarm that was never written cannot pass as
// "no alarm".
constexpr LONG kNoAlarm = -1;

struct StyleCase {
  ULONG id;
  ULONG buttons;
  ULONG icon;
  LONG alarm;
};

class MessageStyle : public ::testing::TestWithParam<StyleCase> {};

// Runs without arguments and without a help instance, so the text must be non-empty even when
// nothing is there to fill it.
TEST_P(MessageStyle, HasItsButtonsIconAndAlarm) {
  const StyleCase& c = GetParam();
  Composed m = compose(c.id, nullptr, false);
  EXPECT_FALSE(m.text.empty()) << "message " << c.id << " has no text";
  EXPECT_EQ(m.style & kButtons, c.buttons);
  EXPECT_EQ(m.style & kIcons, c.icon);
  EXPECT_EQ(m.alarm, c.alarm);
  EXPECT_TRUE(m.style & MB_MOVEABLE);
}

// Each row becomes a test of its own. The alarm has to be listed separately because it does not
// follow from the other columns: 4009 and 4018 are both MB_RETRYCANCEL with MB_WARNING, yet only
// 4018 sounds WA_ERROR.
INSTANTIATE_TEST_SUITE_P(
    EveryMessage, MessageStyle,
    ::testing::Values(StyleCase{4007, MB_OK, MB_WARNING, kNoAlarm}, StyleCase{4009, MB_RETRYCANCEL, MB_WARNING, kNoAlarm},
                      StyleCase{4016, MB_OK, MB_INFORMATION, kNoAlarm},
                      StyleCase{4018, MB_RETRYCANCEL, MB_WARNING, WA_ERROR},
                      StyleCase{4019, MB_OK, MB_WARNING, WA_ERROR}, StyleCase{4020, MB_RETRYCANCEL, MB_WARNING, WA_ERROR},
                      StyleCase{4021, MB_RETRYCANCEL, MB_WARNING, WA_ERROR}, StyleCase{4022, MB_OK, MB_WARNING, kNoAlarm},
                      StyleCase{4023, MB_YESNO, MB_WARNING, WA_ERROR}, StyleCase{4024, MB_OK, MB_WARNING, kNoAlarm},
                      StyleCase{4025, MB_YESNO, MB_QUERY, kNoAlarm}, StyleCase{4028, MB_OK, MB_WARNING, WA_ERROR},
                      StyleCase{4029, MB_OK, MB_WARNING, WA_ERROR}, StyleCase{4030, MB_OK, MB_WARNING, WA_ERROR},
                      StyleCase{4031, MB_OKCANCEL, MB_INFORMATION, WA_NOTE},
                      StyleCase{4032, MB_OK, MB_INFORMATION, WA_NOTE}, StyleCase{4033, MB_OK, MB_ERROR, WA_ERROR},
                      StyleCase{4034, MB_OK, MB_INFORMATION, WA_ERROR}, StyleCase{4037, MB_OK, MB_WARNING, WA_ERROR},
                      StyleCase{4038, MB_OK, MB_WARNING, WA_ERROR}, StyleCase{4039, MB_OK, MB_WARNING, kNoAlarm},
                      StyleCase{4043, MB_OK, MB_WARNING, kNoAlarm}, StyleCase{4044, MB_OK, MB_WARNING, kNoAlarm},
                      StyleCase{4046, MB_OK, MB_INFORMATION, WA_NOTE},
                      StyleCase{4047, MB_RETRYCANCEL, MB_WARNING, kNoAlarm},
                      StyleCase{4048, MB_RETRYCANCEL, MB_WARNING, kNoAlarm},
                      StyleCase{4050, MB_RETRYCANCEL, MB_WARNING, kNoAlarm},
                      StyleCase{4051, MB_RETRYCANCEL, MB_WARNING, kNoAlarm},
                      StyleCase{4052, MB_RETRYCANCEL, MB_WARNING, kNoAlarm},
                      StyleCase{4053, MB_RETRYCANCEL, MB_WARNING, kNoAlarm}));

// The same message is composed both ways, so the help flag is the only difference. With help, the
// window id equals the message id.
TEST(InstallMessage, HelpButtonAndWindowIdOnlyWithAHelpInstance) {
  Composed without = compose(4029, nullptr, false);
  EXPECT_FALSE(without.style & MB_HELP);
  EXPECT_EQ(without.idWindow, 0u);
  Composed with = compose(4029, nullptr, true);
  EXPECT_TRUE(with.style & MB_HELP);
  EXPECT_EQ(with.idWindow, 4029u);
}

// Help is passed as present here, so these two ids must override it: neither the button nor a
// window id may appear.
TEST(InstallMessage, MessagesAboutHelpNeverOfferHelp) {
  for (ULONG id : {4028u, 4034u}) {
    Composed m = compose(id, nullptr, true);
    EXPECT_FALSE(m.style & MB_HELP) << id;
    EXPECT_EQ(m.idWindow, 0u) << id;
  }
}

TEST(InstallMessage, AnUnknownIdIsShownAsLoadedWithOkOnly) {
  // 1001 is a string of the installer but no message of the table.
  Composed m = compose(IDS_TITLE, nullptr, false);
  EXPECT_EQ(m.text, "Norvex Zorvank/2 Install");
  // Both groups are masked together, so equality with MB_OK also shows that no icon is set.
  EXPECT_EQ(m.style & (kButtons | kIcons), static_cast<ULONG>(MB_OK));
  EXPECT_EQ(m.alarm, kNoAlarm);
  // An id with no string at all shows an empty text.
  Composed none = compose(4999, nullptr, false);
  EXPECT_EQ(none.text, "");
}

TEST(InstallMessage, ArgumentsFillTheText) {
  MessageArgs args{};
  args.drive = 'D';
  args.available = 1000;
  // Larger than 2147483647, the greatest signed 32-bit number, so a signed 32-bit conversion would
  // print it as negative.
  args.required = 4000000000u;
  EXPECT_EQ(compose(4023, &args, false).text,
            "The available space on drive D is 1000, but the estimated required space is 4000000000. Do you want to "
            "continue?");
  // A drive and a file list past 4 GiB are shown as they are.
  args.available = 6442450944ULL;
  args.required = 8589934592ULL;
  // These are 6 GiB and 8 GiB. Cut to 32 bits they would read 2147483648 and 0.
  EXPECT_EQ(compose(4023, &args, false).text,
            "The available space on drive D is 6442450944, but the estimated required space is 8589934592. Do you "
            "want to continue?");
  MessageArgs file{};
  file.text = "C:\\VELMAR\\HELP\\INSTALLP.HLP";
  file.rc = 5;
  EXPECT_EQ(compose(4016, &file, false).text,
            "Unable to copy the help file to the <C:\\VELMAR\\HELP\\INSTALLP.HLP> path, Velmar return code = 5. No help "
            "is available.");
  MessageArgs disk{};
  // For this message rc is not a return code: it carries the number of the diskette to insert.
  disk.rc = 2;
  EXPECT_EQ(compose(4031, &disk, false).text, "Please insert diskette 2.  Select OK when ready.");
  MessageArgs readme{};
  readme.text = "A:\\README.ZRV";
  readme.rc = 5;
  EXPECT_EQ(compose(4044, &readme, false).text,
            "There was an unexpected error while accessing the file <A:\\README.ZRV>, Velmar return code = 5.");
}

// A null args must act like a text of "" and an rc of 0, leaving the rest of the sentence intact.
TEST(InstallMessage, MissingArgumentsGiveEmptyTextAndZero) {
  EXPECT_EQ(compose(4024, nullptr, false).text, "Unable to display the <> dialog.");
  EXPECT_EQ(compose(4044, nullptr, false).text,
            "There was an unexpected error while accessing the file <>, Velmar return code = 0.");
}

// Only the inserted values and the file name are looked for, so the wording around them can change
// without breaking this test.
TEST(InstallMessage, TextsWordedForThisInstallerTakeTheirArguments) {
  MessageArgs args{};
  args.text = "C:\\ZORVANK\\HELP";
  args.rc = 82;
  std::string t4018 = compose(4018, &args, false).text;
  EXPECT_NE(t4018.find("<C:\\ZORVANK\\HELP>"), std::string::npos) << t4018;
  EXPECT_NE(t4018.find("82"), std::string::npos) << t4018;
  std::string t4039 = compose(4039, &args, false).text;
  EXPECT_NE(t4039.find("82"), std::string::npos) << t4039;
  EXPECT_NE(compose(4033, nullptr, false).text.find("INSTALL.INI"), std::string::npos);
}

TEST(InstallMessage, PrivateMessagesHaveTheirNumbers) {
  // The worker reports a stop with this value, which the desktop objects
  // return too.
  EXPECT_EQ(UM_DRAWLOGO, 0x1000);
  EXPECT_EQ(UM_INSTALLSTOPPED, 0x1006);
  EXPECT_EQ(UM_ENABLEINSTALL, 0x100D);
}

}  // namespace

namespace {

int gDefaultCalls = 0;
// The 77 is a marker: seeing it come back shows that the filter returned the default procedure's
// result unchanged.
MRESULT EXPENTRY CountingDefault(HWND, ULONG, MPARAM, MPARAM) {
  ++gDefaultCalls;
  return MRFROMLONG(77);
}

TEST(HelpKeyFilter, PlainF2IsHelpAndEverythingElseGoesOn) {
  gInstall.hwndHelp = NULLHANDLE;  // no instance: F2 is still taken, and does nothing
  struct Case {
    USHORT flags;
    USHORT vk;
    bool taken;
  } cases[] = {
      {KC_VIRTUALKEY, VK_F2, true},
      {KC_VIRTUALKEY | KC_SHIFT, VK_F2, false},
      {KC_VIRTUALKEY | KC_CTRL, VK_F2, false},
      {KC_VIRTUALKEY | KC_ALT, VK_F2, false},
      {KC_VIRTUALKEY, VK_F1, false},
      {KC_CHAR, 0, false},
  };
  for (const Case& c : cases) {
    gDefaultCalls = 0;
    // The flags travel in the low word of the first parameter and the virtual key in the high word
    // of the second, whose low word, the character code, stays 0.
    MRESULT r = HelpKeyFilter(0, WM_CHAR, MPFROMSHORT(c.flags), MPFROM2SHORT(0, c.vk), ID_MAINWND, CountingDefault);
    EXPECT_EQ(gDefaultCalls, c.taken ? 0 : 1) << c.flags << " " << c.vk;
    EXPECT_EQ(LONGFROMMR(r), c.taken ? 0u : 77u);
  }
}

TEST(HelpNotification, AnswersTheHelpManager) {
  MRESULT r = nullptr;
  EXPECT_TRUE(HelpNotification(0, HM_QUERY_KEYS_HELP, nullptr, nullptr, &r));
  EXPECT_EQ(LONGFROMMR(r), static_cast<ULONG>(PANEL_KEYSHELP));
  // r still holds PANEL_KEYSHELP from the call before, so the null check below proves that this
  // call writes its own answer.
  EXPECT_TRUE(HelpNotification(0, HM_HELPSUBITEM_NOT_FOUND, nullptr, nullptr, &r));
  EXPECT_EQ(r, nullptr);
  // FALSE means the message is not one for the help code.
  EXPECT_FALSE(HelpNotification(0, WM_PAINT, nullptr, nullptr, &r));
}

}  // namespace
