// The installer's one message routine, with the table that fixes each
// message's arguments, buttons, icon and alarm, and its help handling.
#include <cstdio>
#include <cstring>

#include "INSTALL.H"

InstallState gInstall;

namespace {

enum ArgKind { ARGS_NONE, ARGS_RC, ARGS_TEXT, ARGS_TEXTRC, ARGS_SPACE };
#define NO_ALARM (-1L)

typedef struct _MESSAGESTYLE {
  USHORT id;
  UCHAR args;
  ULONG buttons;
  ULONG icon;
  LONG alarm;
} MessageStyle;

const MessageStyle kMessages[] = {
    {MSG_NOBOOTDRIVE, ARGS_RC, MB_OK, MB_WARNING, NO_ALARM},
    {MSG_PROFILEWRITE, ARGS_NONE, MB_RETRYCANCEL, MB_WARNING, NO_ALARM},
    {MSG_HELPCOPY, ARGS_TEXTRC, MB_OK, MB_INFORMATION, NO_ALARM},
    {MSG_MAKEDIRRETRY, ARGS_TEXTRC, MB_RETRYCANCEL, MB_WARNING, WA_ERROR},
    {MSG_MAKEDIR, ARGS_TEXTRC, MB_OK, MB_WARNING, WA_ERROR},
    {MSG_ADDPROGRAMS, ARGS_NONE, MB_RETRYCANCEL, MB_WARNING, WA_ERROR},
    {MSG_CREATEGROUP, ARGS_NONE, MB_RETRYCANCEL, MB_WARNING, WA_ERROR},
    {MSG_READDRIVE, ARGS_RC, MB_OK, MB_WARNING, NO_ALARM},
    {MSG_SPACE, ARGS_SPACE, MB_YESNO, MB_WARNING, WA_ERROR},
    {MSG_DIALOG, ARGS_TEXT, MB_OK, MB_WARNING, NO_ALARM},
    {MSG_DIREXISTS, ARGS_TEXT, MB_YESNO, MB_QUERY, NO_ALARM},
    {MSG_HELPERROR, ARGS_NONE, MB_OK, MB_WARNING, WA_ERROR},
    {MSG_INIT, ARGS_NONE, MB_OK, MB_WARNING, WA_ERROR},
    {MSG_INUSE, ARGS_NONE, MB_OK, MB_WARNING, WA_ERROR},
    {MSG_INSERTDISK, ARGS_RC, MB_OKCANCEL, MB_INFORMATION, WA_NOTE},
    {MSG_COMPLETED, ARGS_NONE, MB_OK, MB_INFORMATION, WA_NOTE},
    {MSG_BADSCRIPT, ARGS_NONE, MB_OK, MB_ERROR, WA_ERROR},
    {MSG_HFXERROR, ARGS_NONE, MB_OK, MB_INFORMATION, WA_ERROR},
    {MSG_OPENSCRIPT, ARGS_NONE, MB_OK, MB_WARNING, WA_ERROR},
    {MSG_NOMEMORY, ARGS_NONE, MB_OK, MB_WARNING, WA_ERROR},
    {MSG_PROGRAMDIR, ARGS_RC, MB_OK, MB_WARNING, NO_ALARM},
    {MSG_MAXPATH, ARGS_RC, MB_OK, MB_WARNING, NO_ALARM},
    {MSG_README, ARGS_TEXTRC, MB_OK, MB_WARNING, NO_ALARM},
    {MSG_STOPPED, ARGS_NONE, MB_OK, MB_INFORMATION, WA_NOTE},
    {MSG_UNPACKABEND, ARGS_RC, MB_RETRYCANCEL, MB_WARNING, NO_ALARM},
    {MSG_UNPACKBREAK, ARGS_RC, MB_RETRYCANCEL, MB_WARNING, NO_ALARM},
    {MSG_NOTERASED, ARGS_TEXTRC, MB_RETRYCANCEL, MB_WARNING, NO_ALARM},
    {MSG_UNPACKRUN, ARGS_RC, MB_RETRYCANCEL, MB_WARNING, NO_ALARM},
    {MSG_UNPACKFILE, ARGS_TEXTRC, MB_RETRYCANCEL, MB_WARNING, NO_ALARM},
    {MSG_INUSEFILE, ARGS_TEXTRC, MB_RETRYCANCEL, MB_WARNING, NO_ALARM},
};

const MessageStyle* FindMessage(ULONG idMsg) {
  for (const MessageStyle& m : kMessages)
    if (m.id == idMsg) return &m;
  return nullptr;
}

// Only the arguments the table names for the message are handed to the
// text, each as the conversion the text has for it.
void FormatMessage(const MessageStyle* pStyle, const MessageArgs* pArgs, PCSZ pszFormat, PSZ pszText,
                   ULONG cchText) {
  MessageArgs none{};
  const MessageArgs& a = pArgs ? *pArgs : none;
  PCSZ text = a.text ? a.text : "";
  switch (pStyle->args) {
    case ARGS_RC:
      std::snprintf(pszText, cchText, pszFormat, static_cast<int>(a.rc));
      break;
    case ARGS_TEXT:
      std::snprintf(pszText, cchText, pszFormat, text);
      break;
    case ARGS_TEXTRC:
      std::snprintf(pszText, cchText, pszFormat, text, static_cast<int>(a.rc));
      break;
    case ARGS_SPACE:
      std::snprintf(pszText, cchText, pszFormat, a.drive, static_cast<unsigned long>(a.available),
                    static_cast<unsigned long>(a.required));
      break;
    default:
      std::snprintf(pszText, cchText, "%s", pszFormat);
      break;
  }
}

}  // namespace

void ComposeInstallMessage(ULONG idMsg, const MessageArgs* pArgs, BOOL fHelp, PSZ pszText, ULONG cchText,
                           PULONG pflStyle, PULONG pidWindow, PLONG plAlarm) {
  ULONG flStyle = MB_MOVEABLE;
  ULONG idWindow = 0;
  // The help table gives each message's Help button the panel of its own
  // number; a message about help itself cannot offer help.
  if (fHelp && idMsg != MSG_HELPERROR && idMsg != MSG_HFXERROR) {
    flStyle |= MB_HELP;
    idWindow = idMsg;
  }
  CHAR szFormat[1280];
  WinLoadString(gInstall.hab, gInstall.hmodRes, idMsg, sizeof szFormat, szFormat);
  LONG lAlarm = NO_ALARM;
  const MessageStyle* pStyle = FindMessage(idMsg);
  if (pStyle) {
    FormatMessage(pStyle, pArgs, szFormat, pszText, cchText);
    flStyle |= pStyle->buttons | pStyle->icon;
    lAlarm = pStyle->alarm;
  } else {
    std::snprintf(pszText, cchText, "%s", szFormat);
    flStyle |= MB_OK;
  }
  *pflStyle = flStyle;
  *pidWindow = idWindow;
  *plAlarm = lAlarm;
}

ULONG InstallMessageBox(HWND hwndOwner, ULONG idMsg, const MessageArgs* pArgs) {
  CHAR szText[1280];
  ULONG flStyle = 0, idWindow = 0;
  LONG lAlarm = NO_ALARM;
  ComposeInstallMessage(idMsg, pArgs, gInstall.hwndHelp != NULLHANDLE, szText, sizeof szText, &flStyle, &idWindow,
                        &lAlarm);
  if (lAlarm != NO_ALARM) WinAlarm(HWND_DESKTOP, static_cast<ULONG>(lAlarm));
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  return WinMessageBox(HWND_DESKTOP, hwndOwner, szText, gInstall.szTitle, idWindow, flStyle);
}

HWND InitInstallHelp(void) {
  HELPINIT hinit{};
  hinit.cb = HELPINIT_TARGET_SIZE;
  hinit.pszTutorialName = nullptr;
  hinit.phtHelpTable = PHELPTABLEFROMID(ID_HELPTABLE);
  hinit.hmodHelpTableModule = gInstall.hmodRes;
  hinit.hmodAccelActionBarModule = NULLHANDLE;
  hinit.idAccelTable = 0;
  hinit.idActionBar = 0;
  hinit.pszHelpWindowTitle = gInstall.szHelpTitle;
  hinit.fShowPanelId = 0;  // panel ids hidden
  hinit.pszHelpLibraryName = gInstall.szHelpFile;
  HWND hwndHelp = WinCreateHelpInstance(gInstall.hab, &hinit);
  if (hwndHelp && hinit.ulReturnCode == 0) return hwndHelp;
  if (hwndHelp) WinDestroyHelpInstance(hwndHelp);
  return NULLHANDLE;
}

MRESULT HelpKeyFilter(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG idPanel, PFNWP pfnDefault) {
  USHORT fsFlags = SHORT1FROMMP(mp1);
  USHORT vk = SHORT2FROMMP(mp2);
  if (msg == WM_CHAR && vk == VK_F2 && !(fsFlags & (KC_SHIFT | KC_CTRL | KC_ALT))) {
    if (gInstall.hwndHelp) WinPostMsg(gInstall.hwndHelp, HM_DISPLAY_HELP, MPFROMLONG(idPanel), MPFROMSHORT(HM_RESOURCEID));
    return nullptr;
  }
  return pfnDefault(hwnd, msg, mp1, mp2);
}

BOOL HelpNotification(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT* pResult) {
  switch (msg) {
    case HM_ERROR:
      // The help manager failed: the rest of the run goes without help.
      if (gInstall.hwndHelp) WinDestroyHelpInstance(gInstall.hwndHelp);
      gInstall.hwndHelp = NULLHANDLE;
      InstallMessageBox(HWND_DESKTOP, MSG_HELPERROR, nullptr);
      *pResult = nullptr;
      return TRUE;
    case HM_HELPSUBITEM_NOT_FOUND:
      *pResult = nullptr;
      return TRUE;
    case HM_QUERY_KEYS_HELP:
      *pResult = MRFROMSHORT(PANEL_KEYSHELP);
      return TRUE;
    default:
      return FALSE;
  }
}

void SetMenuItemAttr(HWND hwndFrame, ULONG idMenu, USHORT idItem, USHORT fsAttr, BOOL fSet) {
  WinSendMsg(WinWindowFromID(hwndFrame, idMenu), MM_SETITEMATTR, MPFROM2SHORT(idItem, TRUE),
             MPFROM2SHORT(fsAttr, fSet ? fsAttr : 0));
}
