// E.EXE: the desktop's plain text editor. "E.EXE FILE" opens the file (a
// Velmar path, taken against the current folder), shows it in a window
// titled with the file's full name, and lets the keyboard edit it: letters
// type, Enter breaks the line, Backspace and Delete remove, the arrow keys,
// Home, End, Page Up and Page Down move. F2 (or Ctrl+S) saves; F3 or closing
// the window ends, asking first when there are unsaved changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "apps/CurrentFolder.h"
#include "apps/MainWindow.h"
#include "apps/e/EditBuffer.h"
#include "prefix/Prefix.h"
#include "velmar.h"

namespace fs = std::filesystem;
using velmar::apps::EditBuffer;

namespace {

constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
constexpr const char* kFont = "10.System Monospaced";

struct Editor {
  std::string velmarName;  // as the title shows it
  fs::path hostFile;
  EditBuffer text;
  std::size_t topLine = 0;
  std::size_t leftColumn = 0;
  LONG cxChar = 8, cyLine = 16;
  bool measured = false;
};

Editor gEditor;
HWND gFrame = 0;

std::string velmarNameOf(const std::string& name, const std::string& currentDir, char bootDrive) {
  auto split = velmar::prefix::splitVelmarPath(name, currentDir, bootDrive);
  if (!split) return name;
  std::string out{split->drive, ':'};
  for (const auto& c : split->components) out += "\\" + c;
  if (split->components.empty()) out += "\\";
  return out;
}

// Writes the whole file anew beside the old one and puts it in its place
// once it is on the disk, so that a failed save, or one cut short by a
// crash, leaves the old file as it was. A read-only file is not replaced,
// as the file calls would not write it either; the file keeps its mode.
bool saveFile(std::string& error) {
  struct stat old {};
  const bool existed = ::stat(gEditor.hostFile.c_str(), &old) == 0;
  if (existed && (old.st_mode & S_IWUSR) == 0) {
    error = "The file " + gEditor.velmarName + " is read-only.";
    return false;
  }
  const std::string bytes = gEditor.text.toFile();
  fs::path tmp = gEditor.hostFile;
  tmp += ".e-new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, existed ? old.st_mode & 07777 : 0644);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else done += static_cast<std::size_t>(n);
  }
  if (written && existed) written = ::fchmod(fd, old.st_mode & 07777) == 0;
  written = written && ::fsync(fd) == 0;
  if (fd >= 0) written = ::close(fd) == 0 && written;
  std::error_code ec;
  if (!written) {
    error = "The file " + gEditor.velmarName + " cannot be written.";
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, gEditor.hostFile, ec);
  if (ec) {
    fs::remove(tmp, ec);
    error = "The file " + gEditor.velmarName + " cannot be replaced.";
    return false;
  }
  gEditor.text.markSaved();
  return true;
}

void tell(HWND owner, const std::string& text) {
  WinMessageBox(HWND_DESKTOP, owner, text.c_str(), gEditor.velmarName.c_str(), 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// Asks about unsaved changes; false when the user wants to stay.
bool mayEnd(HWND owner) {
  if (!gEditor.text.modified()) return true;
  std::string q = "Save the changes to " + gEditor.velmarName + "?";
  ULONG answer = WinMessageBox(HWND_DESKTOP, owner, q.c_str(), gEditor.velmarName.c_str(), 0,
                               MB_YESNOCANCEL | MB_QUERY | MB_MOVEABLE);
  if (answer == MBID_CANCEL) return false;
  if (answer == MBID_NO) return true;
  std::string error;
  if (saveFile(error)) return true;
  tell(owner, error);
  return false;
}

void measure(HPS hps) {
  if (gEditor.measured) return;
  RECTL r{0, 0, 10000, 1000};
  WinDrawText(hps, -1, "MMMMMMMMMM", &r, 0, 0, DT_LEFT | DT_BOTTOM | DT_QUERYEXTENT);
  if (r.xRight - r.xLeft > 0) gEditor.cxChar = std::max<LONG>(1, (r.xRight - r.xLeft) / 10);
  if (r.yTop - r.yBottom > 0) gEditor.cyLine = r.yTop - r.yBottom + 2;
  gEditor.measured = true;
}

std::size_t visibleLines(HWND hwnd) {
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  LONG rows = (r.yTop - r.yBottom - gEditor.cyLine - 4) / gEditor.cyLine;
  return static_cast<std::size_t>(std::max<LONG>(rows, 1));
}

std::size_t visibleColumns(HWND hwnd) {
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  return static_cast<std::size_t>(std::max<LONG>((r.xRight - r.xLeft - 8) / gEditor.cxChar, 1));
}

// Scrolls so that the cursor is in view.
void follow(HWND hwnd) {
  const auto& c = gEditor.text.cursor();
  std::size_t rows = visibleLines(hwnd), cols = visibleColumns(hwnd);
  if (c.line < gEditor.topLine) gEditor.topLine = c.line;
  if (c.line >= gEditor.topLine + rows) gEditor.topLine = c.line - rows + 1;
  if (c.column < gEditor.leftColumn) gEditor.leftColumn = c.column;
  if (c.column >= gEditor.leftColumn + cols) gEditor.leftColumn = c.column - cols + 1;
}

void paint(HWND hwnd) {
  RECTL area{};
  HPS hps = WinBeginPaint(hwnd, 0, &area);
  if (!hps) return;
  VelmarSetFont(hps, kFont);
  measure(hps);
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  WinFillRect(hps, &r, CLR_WHITE);
  const auto& lines = gEditor.text.lines();
  const auto& cursor = gEditor.text.cursor();
  std::size_t rows = visibleLines(hwnd), cols = visibleColumns(hwnd);
  LONG top = r.yTop - 2;
  for (std::size_t i = 0; i < rows && gEditor.topLine + i < lines.size(); ++i) {
    const std::string& line = lines[gEditor.topLine + i];
    RECTL row{4, top - gEditor.cyLine, r.xRight, top};
    if (line.size() > gEditor.leftColumn) {
      std::string shown = line.substr(gEditor.leftColumn, cols + 1);
      WinDrawText(hps, static_cast<LONG>(shown.size()), shown.c_str(), &row, CLR_BLACK, CLR_WHITE, DT_LEFT | DT_TOP);
    }
    if (gEditor.topLine + i == cursor.line && cursor.column >= gEditor.leftColumn) {
      LONG x = 4 + static_cast<LONG>(cursor.column - gEditor.leftColumn) * gEditor.cxChar;
      RECTL caret{x, row.yBottom + 1, x + 2, row.yTop - 1};
      WinFillRect(hps, &caret, CLR_BLACK);
    }
    top -= gEditor.cyLine;
  }
  // The status line: where the cursor is, whether there are changes, the keys.
  RECTL status{0, 0, r.xRight, gEditor.cyLine + 4};
  WinFillRect(hps, &status, CLR_PALEGRAY);
  char text[160];
  std::snprintf(text, sizeof text, " Line %zu  Column %zu%s      F2 Save   F3 Quit", cursor.line + 1, cursor.column + 1,
                gEditor.text.modified() ? "  Modified" : "");
  RECTL st{4, 2, r.xRight, gEditor.cyLine + 2};
  WinDrawText(hps, -1, text, &st, CLR_BLACK, CLR_PALEGRAY, DT_LEFT | DT_VCENTER);
  WinEndPaint(hps);
}

bool key(HWND hwnd, USHORT flags, USHORT ch, USHORT vk) {
  EditBuffer& t = gEditor.text;
  bool ctrl = flags & KC_CTRL;
  if (flags & KC_VIRTUALKEY) {
    switch (vk) {
      case VK_LEFT: t.left(); return true;
      case VK_RIGHT: t.right(); return true;
      case VK_UP: t.up(); return true;
      case VK_DOWN: t.down(); return true;
      case VK_HOME: ctrl ? t.top() : t.home(); return true;
      case VK_END: ctrl ? t.bottom() : t.end(); return true;
      case VK_PAGEUP: t.up(visibleLines(hwnd)); return true;
      case VK_PAGEDOWN: t.down(visibleLines(hwnd)); return true;
      case VK_NEWLINE:
      case VK_ENTER: t.newLine(); return true;
      case VK_BACKSPACE: t.backspace(); return true;
      case VK_DELETE: t.deleteForward(); return true;
      case VK_TAB: for (int i = 0; i < 2; ++i) t.insert(' '); return true;
      case VK_F2: {
        std::string error;
        if (!saveFile(error)) tell(hwnd, error);
        return true;
      }
      case VK_F3: WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr); return true;
      default: break;
    }
  }
  if (ctrl && (ch == 's' || ch == 'S')) {
    std::string error;
    if (!saveFile(error)) tell(hwnd, error);
    return true;
  }
  if ((flags & KC_CHAR) && !ctrl && !(flags & KC_ALT) && ch >= 0x20 && ch < 0x100 && ch != 0x7F) {
    t.insert(static_cast<char>(ch));
    return true;
  }
  return false;
}

MRESULT EXPENTRY EditorWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT:
      paint(hwnd);
      return nullptr;
    case WM_SIZE:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return nullptr;
    case WM_CHAR: {
      USHORT flags = SHORT1FROMMP(mp1);
      if (flags & KC_KEYUP) return MRFROMLONG(TRUE);
      if (!key(hwnd, flags, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2))) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      follow(hwnd);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return MRFROMLONG(TRUE);
    }
    case WM_CLOSE:
      if (mayEnd(hwnd)) WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Reads the file named on the command line; a file that does not exist yet
// is a new, empty one.
bool openFile(const std::string& name, std::string& error) {
  auto prefix = velmar::prefix::Prefix::open();
  if (!prefix) {
    error = prefix.error().message;
    return false;
  }
  char boot = prefix->settings().bootDrive;
  std::string currentDir = velmar::apps::currentFolder();
  if (currentDir.empty()) currentDir = std::string{boot, ':', '\\'};
  gEditor.velmarName = velmarNameOf(name, currentDir, boot);
  auto host = prefix->hostPath(name, currentDir);
  if (!host) {
    error = "The name " + name + " is not a file name: " + host.error().message;
    return false;
  }
  gEditor.hostFile = *host;
  std::error_code ec;
  if (!fs::exists(*host, ec)) return true;
  if (!fs::is_regular_file(*host, ec)) {
    error = gEditor.velmarName + " is not a file.";
    return false;
  }
  if (fs::file_size(*host, ec) > kMaxFileBytes) {
    error = "The file " + gEditor.velmarName + " is too large to edit.";
    return false;
  }
  std::ifstream in(*host, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) {
    error = "The file " + gEditor.velmarName + " cannot be read.";
    return false;
  }
  gEditor.text = EditBuffer::fromFile(bytes.str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return 1;
  std::string error;
  bool opened = argc < 2 ? (gEditor.velmarName = "Untitled", true) : openFile(argv[1], error);
  if (!opened) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, error.c_str(), "E.EXE", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 1;
  }
  return velmar::apps::runMainWindow(hab, hmq, "VelmarEditor", EditorWndProc, gEditor.velmarName, &gFrame);
}
