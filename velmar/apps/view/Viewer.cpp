// VIEW.EXE: the desktop's document reader. "VIEW.EXE ZORVANK OVERVIEW" opens
// the help-format document ZORVANK.HLP (looked for in the current folder,
// C:\VELMAR\HELP, C:\VELMAR and beside the desktop's programs) at the panel
// the topic words lead to. The contents are listed on the left; Up and Down
// go from panel to panel, Page Up and Page Down scroll the text, a click
// chooses a panel, Esc or F3 ends.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/CurrentFolder.h"
#include "apps/MainWindow.h"
#include "apps/view/Topic.h"
#include "prefix/Prefix.h"
#include "velmar.h"

namespace fs = std::filesystem;
using velmar::help::Document;

namespace {

constexpr LONG kContentsCx = 220;
// Height of a contents row and of a line of text; paint and the mouse click both count rows with
// it, so they must agree.
constexpr LONG kLineCy = 16;

struct Viewer {
  std::string title;
  Document doc;
  std::vector<std::uint16_t> contents;
  std::uint16_t panel = 0;
  // Counts lines as wrapped at the present width, through all the panel's paragraphs.
  std::size_t firstLine = 0;  // of the panel's text, scrolled
};
// main fills this before the window is made, so the first paint already finds a document and a
// panel.
Viewer gView;

bool sameName(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as much of b as a is long.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper((unsigned char)x) == std::toupper((unsigned char)y); });
}

// Matches the name against each entry without regard to case, which a plain lookup on a
// case-sensitive host file system would not do. A folder that cannot be opened gives no entries,
// and so no file.
std::optional<fs::path> fileIn(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (sameName(e.path().filename().string(), name) && e.is_regular_file(ec)) return e.path();
  return std::nullopt;
}

std::optional<fs::path> findDocument(const std::string& name, std::string& error) {
  auto prefix = velmar::prefix::Prefix::open();
  if (!prefix) {
    error = prefix.error().message;
    return std::nullopt;
  }
  std::string file = velmar::apps::documentFileName(name);
  const std::string current = velmar::apps::currentFolder();
  std::error_code ec;
  // A name with a drive or folder is looked up only there; a bare name goes through the folders
  // below, and the first hit wins.
  if (file.find_first_of(":\\/") != std::string::npos) {
    auto host = prefix->hostPath(file, current);
    if (host && fs::is_regular_file(*host, ec)) return *host;
    error = "The document " + file + " cannot be found.";
    return std::nullopt;
  }
  char boot = prefix->settings().bootDrive;
  std::vector<std::string> folders;
  // An empty entry must stay out of the list, as the loop below calls back() on each folder.
  if (!current.empty()) folders.push_back(current);
  folders.push_back(std::string{boot} + ":\\VELMAR\\HELP");
  folders.push_back(std::string{boot} + ":\\VELMAR");
  // Through the resolver, as every open: a link that leads off the drive
  // is not followed.
  for (std::string folder : folders) {
    // A root such as "C:\" already ends in a backslash; the other folders need one.
    if (folder.back() != '\\') folder += '\\';
    if (auto host = prefix->hostPath(folder + file); host && fs::is_regular_file(*host, ec)) return *host;
  }
  // Last comes the host folder of the running program, which is searched directly and not by a
  // Velmar path.
  if (auto found = fileIn(fs::read_symlink("/proc/self/exe", ec).parent_path(), file)) return found;
  error = "The document " + file + " cannot be found.";
  return std::nullopt;
}

bool openDocument(const fs::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = velmar::help::read(bytes);
  if (!doc) {
    error = "The document " + path.filename().string() + " cannot be read: " + doc.error().message;
    return false;
  }
  gView.doc = std::move(*doc);
  // Must follow the move, since it reads the document from its new place.
  gView.contents = velmar::apps::contentsOf(gView.doc);
  return true;
}

// Draws one paragraph line by line and hands its progress on through `area` and `skip`, so the
// next paragraph goes on where this one stopped. Skipped lines are measured but take no height:
// with skip 3, a two-line paragraph draws nothing and leaves 1, and the next begins at its second
// line.
void drawWrapped(HPS hps, const std::string& text, RECTL& area, std::size_t& skip, LONG fore) {
  const char* p = text.data();
  LONG left = static_cast<LONG>(text.size());
  while (left > 0 && area.yTop - kLineCy >= area.yBottom) {
    RECTL line{area.xLeft, area.yTop - kLineCy, area.xRight, area.yTop};
    // A copy, because the measuring call changes the rectangle it is given.
    RECTL measure = line;
    LONG fits = WinDrawText(hps, left, p, &measure, fore, CLR_WHITE, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_QUERYEXTENT);
    // At least one character is taken each time, or the loop would never end in a very narrow
    // area.
    if (fits <= 0) fits = 1;
    if (skip > 0) {
      --skip;
    } else {
      WinDrawText(hps, fits, p, &line, fore, CLR_WHITE, DT_LEFT | DT_TOP);
      area.yTop -= kLineCy;
    }
    // Goes past the characters taken and then the spaces at the break, so that no line starts with
    // them.
    p += fits;
    left -= fits;
    while (left > 0 && *p == ' ') ++p, --left;
  }
}

// Gives -1 for a panel that is not listed; Down then leads to entry 0, and Up to -2, which choose
// refuses.
int contentsIndex() {
  auto it = std::find(gView.contents.begin(), gView.contents.end(), gView.panel);
  return it == gView.contents.end() ? -1 : static_cast<int>(it - gView.contents.begin());
}

void paint(HWND hwnd) {
  RECTL area{};
  HPS hps = WinBeginPaint(hwnd, 0, &area);
  if (!hps) return;
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  RECTL list{0, 0, kContentsCx, r.yTop};
  RECTL page{kContentsCx, 0, r.xRight, r.yTop};
  WinFillRect(hps, &list, CLR_PALEGRAY);
  WinFillRect(hps, &page, CLR_WHITE);
  VelmarSetFont(hps, "10.Helv");
  // y grows upwards, so rows are laid out from the top edge down by subtracting.
  LONG top = r.yTop - 6;
  int chosen = contentsIndex();
  for (std::size_t i = 0; i < gView.contents.size() && top - kLineCy > 0; ++i) {
    const auto* p = gView.doc.find(gView.contents[i]);
    if (!p) continue;
    RECTL row{4, top - kLineCy, kContentsCx - 4, top};
    bool on = static_cast<int>(i) == chosen;
    if (on) WinFillRect(hps, &row, CLR_DARKBLUE);
    RECTL text{row.xLeft + 4, row.yBottom, row.xRight, row.yTop};
    WinDrawText(hps, -1, p->title.c_str(), &text, on ? CLR_WHITE : CLR_BLACK, on ? CLR_DARKBLUE : CLR_PALEGRAY,
                DT_LEFT | DT_VCENTER);
    top -= kLineCy;
  }
  if (const auto* p = gView.doc.find(gView.panel)) {
    VelmarSetFont(hps, "14.Helv");
    RECTL heading{kContentsCx + 12, r.yTop - 30, r.xRight - 8, r.yTop - 6};
    WinDrawText(hps, -1, p->title.c_str(), &heading, CLR_DARKBLUE, CLR_WHITE, DT_LEFT | DT_VCENTER);
    VelmarSetFont(hps, "10.Helv");
    RECTL text{kContentsCx + 12, 4, r.xRight - 12, r.yTop - 38};
    // A copy: drawing uses it up, while the scroll position must last until the next paint.
    std::size_t skip = gView.firstLine;
    for (const auto& para : p->paragraphs) {
      drawWrapped(hps, para, text, skip, CLR_BLACK);
      // No gap is taken while there are still lines to skip, so paragraphs scrolled well past
      // leave no space at the top.
      if (skip == 0) text.yTop -= kLineCy / 2;
    }
  }
  WinEndPaint(hps);
}

// Clicks and keys both come through here, and an index outside the contents is ignored, so callers
// can pass one too low or too high. A new panel starts unscrolled.
void choose(HWND hwnd, int index) {
  if (index < 0 || index >= static_cast<int>(gView.contents.size())) return;
  gView.panel = gView.contents[static_cast<std::size_t>(index)];
  gView.firstLine = 0;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

MRESULT EXPENTRY ViewerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT:
      paint(hwnd);
      return nullptr;
    case WM_SIZE:
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return nullptr;
    case WM_BUTTON1DOWN: {
      // The casts restore the sign, or a negative coordinate would turn into a large positive one.
      LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1)), y = static_cast<SHORT>(SHORT2FROMMP(mp1));
      RECTL r{};
      WinQueryWindowRect(hwnd, &r);
      // Reverses paint's row layout: with yTop 400 and y 370, (400 - 6 - 370) / 16 is 1, the
      // second row, drawn from 362 to 378.
      if (x < kContentsCx) choose(hwnd, static_cast<int>((r.yTop - 6 - y) / kLineCy));
      WinSetFocus(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    }
    case WM_CHAR: {
      USHORT flags = SHORT1FROMMP(mp1);
      if ((flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY)) break;
      switch (SHORT2FROMMP(mp2)) {
        case VK_UP: choose(hwnd, contentsIndex() - 1); return MRFROMLONG(TRUE);
        case VK_DOWN: choose(hwnd, contentsIndex() + 1); return MRFROMLONG(TRUE);
        case VK_HOME: choose(hwnd, 0); return MRFROMLONG(TRUE);
        case VK_END: choose(hwnd, static_cast<int>(gView.contents.size()) - 1); return MRFROMLONG(TRUE);
        case VK_PAGEDOWN: gView.firstLine += 10; WinInvalidateRect(hwnd, nullptr, FALSE); return MRFROMLONG(TRUE);
        case VK_PAGEUP:
          // Limited to what is left, since the unsigned count would wrap below zero: from 4 it
          // goes to 0.
          gView.firstLine -= std::min<std::size_t>(10, gView.firstLine);
          WinInvalidateRect(hwnd, nullptr, FALSE);
          return MRFROMLONG(TRUE);
        case VK_ESC:
        // WM_QUIT ends the loop in runMainWindow, which then destroys the window.
        case VK_F3: WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr); return MRFROMLONG(TRUE);
        default: break;
      }
      break;
    }
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char** argv) {
  HAB hab = WinInitialize(0);
  // The queue comes before the document is looked for, because a failure is reported in a message
  // box.
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (!hmq) return 1;
  std::string error;
  std::optional<fs::path> path;
  if (argc < 2) error = "Name the document to read: VIEW.EXE DOCUMENT [TOPIC]";
  else path = findDocument(argv[1], error);
  if (!path || !openDocument(*path, error)) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, error.c_str(), "VIEW.EXE", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 1;
  }
  // argv + 2 is in range here, as a call without a document name has already returned. With only a
  // name the list is empty and the first panel opens.
  std::vector<std::string> words(argv + 2, argv + argc);
  // 0 stands in when the document has no contents at all.
  gView.panel = velmar::apps::findTopic(gView.doc, words).value_or(0);
  gView.title = velmar::apps::documentFileName(argv[1]);
  for (char& c : gView.title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  HWND frame = 0;
  return velmar::apps::runMainWindow(hab, hmq, "VelmarViewer", ViewerWndProc, gView.title, &frame);
}
