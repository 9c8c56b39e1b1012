// ViewDlg: the defined-keys dialog. It lists every key bound to an action,
// with the action's name or the session definition's title, and prints the
// list to the first parallel port. It only reads the store.
#include <cstring>

#include "HOTSTORE.H"
#include "ZORVHOOK.H"

namespace {

#define CCH_VIEWLINE 64  // a line: 63 characters and the terminator
#define CCH_KEYCOLUMN 22 // the definition starts in column 23
#define CCH_ACTIONNAME 42

// One line of the list: the key name padded or cut to 22 columns, then the
// definition, the whole cut to 63 characters.
void BuildLine(ULONG iKey, USHORT usCode, PSZ pszLine) {
  HotKeyStore* phks = HotStore();
  WinLoadString(phks->habMain, phks->hmodLib, IDS_KEYNAMEBASE + iKey, CCH_VIEWLINE, pszLine);
  ULONG cch = strlen(pszLine);
  if (cch > CCH_KEYCOLUMN) {
    cch = CCH_KEYCOLUMN;
  }
  while (cch < CCH_KEYCOLUMN) {
    pszLine[cch++] = ' ';
  }
  pszLine[cch] = 0;
  PSZ pszDef = pszLine + CCH_KEYCOLUMN;
  if (usCode >= ACT_SESSIONFIRST) {
    // A title may be longer than the 41 columns left: it is cut there.
    StoreGetTitle(phks->sessname[usCode - ACT_SESSIONFIRST], HK_TITLESLOT, pszDef, CCH_VIEWLINE - CCH_KEYCOLUMN);
  } else {
    WinLoadString(phks->habMain, phks->hmodLib, IDS_ACTIONBASE + usCode, CCH_ACTIONNAME, pszDef);
  }
}

void FillList(HWND hwnd) {
  HotKeyStore* phks = HotStore();
  CHAR szLine[CCH_VIEWLINE];
  for (ULONG i = 0; i < HK_KEYCOUNT; i++) {
    USHORT usCode = StoreGetUShort(&phks->defs[i]);
    if (usCode == ACT_NONE || usCode > HK_MAXACTION) {
      continue;
    }
    BuildLine(i, usCode, szLine);
    WinSendDlgItemMsg(hwnd, DID_VIEWLIST, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(szLine));
  }
}

// Every line as the list shows it, each followed by CR LF; nothing else.
void Print(HWND hwnd) {
  HFILE hf = 0;
  ULONG ulAction = 0;
  APIRET rc = DosOpen("LPT1", &hf, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL |
                          OPEN_FLAGS_FAIL_ON_ERROR,
                      0);
  if (rc != 0) {
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    return;
  }
  static const CHAR achCrLf[2] = {0x0D, 0x0A};
  CHAR szLine[CCH_VIEWLINE];
  BOOL fFailed = FALSE;
  LONG cItems = LONGFROMMR(WinSendDlgItemMsg(hwnd, DID_VIEWLIST, LM_QUERYITEMCOUNT, 0, 0));
  for (LONG i = 0; i < cItems; i++) {
    WinSendDlgItemMsg(hwnd, DID_VIEWLIST, LM_QUERYITEMTEXT, MPFROM2SHORT(i, CCH_VIEWLINE), MPFROMP(szLine));
    ULONG cbWritten = 0;
    ULONG cb = strlen(szLine);
    if (DosWrite(hf, szLine, cb, &cbWritten) != 0 || cbWritten != cb) fFailed = TRUE;
    if (DosWrite(hf, (PVOID)achCrLf, sizeof achCrLf, &cbWritten) != 0 || cbWritten != sizeof achCrLf) fFailed = TRUE;
  }
  if (DosClose(hf) != 0) fFailed = TRUE;
  // A page that did not reach the printer is not reported as printed.
  WinAlarm(HWND_DESKTOP, fFailed ? WA_ERROR : WA_NOTE);
}

}  // namespace

ZORVEXPORT MRESULT EXPENTRY ViewDlg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      FillList(hwnd);
      SubButton(hwnd, DID_VIEWCLOSE);
      SubButton(hwnd, DID_VIEWPRINT);
      SubButton(hwnd, DID_HELPBUTTON);
      return 0;
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        // Esc and the system menu's Close arrive as DID_CANCEL: they close
        // the dialog as its Close button does.
        case DID_VIEWCLOSE:
        case DID_CANCEL:
          WinDismissDlg(hwnd, 0);
          break;
        case DID_VIEWPRINT:
          Print(hwnd);
          break;
      }
      return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
