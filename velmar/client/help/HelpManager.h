// The help manager's own state: help instances, what each shows, and the
// requests they carry out. Shared by the help calls, the help window and the
// default-processing hooks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/help/HelpTables.h"
#include "help/HelpFile.h"
#include "velmar/help.h"
#include "velmar/win.h"

namespace velmar::client::help {

// What the help window shows: a panel of the file, the index, or the help
// manager's own panel on using help.
enum class PanelKind { File, Index, UsingHelp };

// Where the window is in a panel, counted in lines: `first` is the top line
// shown, `shown` how many fit from there, `total` how many the panel has,
// and `lastFirst` the first line that shows the panel's end (lines differ
// in height).
struct ScrollRange {
  int first = 0;
  int shown = 0;
  int total = 0;
  int lastFirst = 0;
  int last() const { return lastFirst; }
  bool needed() const { return lastFirst > 0; }
};

struct ShownPanel {
  PanelKind kind = PanelKind::File;
  std::uint16_t id = 0;  // the file's panel id; 0 for the index and using help
  std::string title;
  std::vector<std::string> paragraphs;
  std::vector<std::uint16_t> entries;  // the index: the panel of each paragraph
  std::size_t selected = 0;            // the index: the entry Enter opens
  ScrollRange scroll = {};             // where the window shows it, as last painted
};

struct Instance {
  HWND hwnd = 0;                  // the instance window, which takes HM_* messages
  std::string windowTitle;        // the help window's title, copied at creation
  bool showPanelId = false;
  velmar::help::Document file;
  std::optional<HelpTables> tables;
  std::vector<HWND> associated;   // most recent last
  HWND frame = 0, client = 0;     // the help window, once shown
  ShownPanel shown;
  int reporting = 0;              // HM_ERROR being delivered: no second report from inside it
};

std::shared_ptr<Instance> instanceByHandle(HWND hwndInstance);
// The instance that serves a window: the one associated with it or with the
// nearest of its parents and owners; a help window serves its own instance.
// `app` receives the associated window found (0 for a help window).
std::shared_ptr<Instance> instanceServing(HWND hwnd, HWND* app = nullptr);
bool isHelpWindowOf(const Instance& inst, HWND hwnd);

// The requests. Each answers 0 or an HMERR_* code; failures also go to the
// associated window `app` as HM_ERROR.
ULONG displayPanel(Instance& inst, HWND app, std::uint16_t panel);
ULONG displayUsingHelp(Instance& inst);
ULONG displayIndex(Instance& inst, HWND app);
ULONG displayExtendedHelp(Instance& inst, HWND app, HWND start);
ULONG displayKeysHelp(Instance& inst, HWND app);
// The index: Up and Down move the selection, Enter shows its panel.
bool indexKey(Instance& inst, USHORT vk);
// Help for what has the focus, or for a menu item (CMDSRC_MENU).
void contextHelp(Instance& inst, HWND app, USHORT source, USHORT item);
HWND notifyTarget(const Instance& inst);

// The help window (HelpWindow.cpp).
bool showHelpWindow(Instance& inst, ShownPanel panel);
void hideHelpWindow(Instance& inst);
void destroyHelpWindow(Instance& inst);

// What the desktop knows of any window; none when it is gone.
struct WindowFacts {
  HWND parent = 0, owner = 0;
  ULONG id = 0;
  std::string className;
};
std::optional<WindowFacts> windowFacts(HWND hwnd);

}  // namespace velmar::client::help
