// INSTMSGS.EXE ID [help] [TEXT [RC]]: shows installer message ID through
// InstallMessageBox, as the installer's windows do, and ends with the
// button's MBID. With "help", the help instance of INSTALLP.HLP is made
// first and the box is owned by a window standing for the main window.
#include <cstdlib>
#include <cstring>

#include "INSTALL.H"

namespace {

MRESULT EXPENTRY ProbeWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT result = nullptr;
  if (HelpNotification(hwnd, msg, mp1, mp2, &result)) return result;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gInstall.hab = WinInitialize(0);
  gInstall.hmq = WinCreateMsgQueue(gInstall.hab, 0);
  WinLoadString(gInstall.hab, 0, IDS_TITLE, sizeof gInstall.szTitle, gInstall.szTitle);
  WinLoadString(gInstall.hab, 0, IDS_HELPTITLE, sizeof gInstall.szHelpTitle, gInstall.szHelpTitle);
  std::strcpy(gInstall.szHelpFile, "INSTALLP.HLP");
  int arg = 2;
  HWND hwndOwner = HWND_DESKTOP;
  if (arg < argc && std::strcmp(argv[arg], "help") == 0) {
    ++arg;
    gInstall.hwndHelp = InitInstallHelp();
    if (!gInstall.hwndHelp) return 3;
    WinRegisterClass(gInstall.hab, "MainWindowClass", ProbeWndProc, 0, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SHELLPOSITION;
    HWND client = 0;
    hwndOwner = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "MainWindowClass", gInstall.szTitle, 0, 0,
                                   ID_MAINWND, &client);
    WinAssociateHelpInstance(gInstall.hwndHelp, hwndOwner);
  }
  MessageArgs args{};
  if (arg < argc) args.text = argv[arg++];
  if (arg < argc) args.rc = std::atoi(argv[arg++]);
  ULONG result = InstallMessageBox(hwndOwner, std::strtoul(argv[1], nullptr, 10), &args);
  if (gInstall.hwndHelp) WinDestroyHelpInstance(gInstall.hwndHelp);
  WinDestroyMsgQueue(gInstall.hmq);
  WinTerminate(gInstall.hab);
  return static_cast<int>(result);
}
