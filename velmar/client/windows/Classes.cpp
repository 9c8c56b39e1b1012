#include "client/windows/Classes.h"

#include <algorithm>

namespace velmar::client {

namespace {

constexpr StandardClass kClasses[] = {
    {"#1", FrameWndProc, CS_FRAME},        // WC_FRAME
    {"#3", ButtonWndProc, 0},              // WC_BUTTON
    {"#4", ui::MenuWndProc, 0},            // WC_MENU
    {"#5", StaticWndProc, 0},              // WC_STATIC
    {"#9", ui::TitleBarWndProc, 0},        // WC_TITLEBAR
    {"#2", controls::ComboBoxProc, 0},     // WC_COMBOBOX
    {"#6", controls::EntryFieldProc, 0},   // WC_ENTRYFIELD
    {"#7", controls::ListBoxProc, 0},      // WC_LISTBOX
    {"#8", controls::ScrollBarProc, 0},    // WC_SCROLLBAR
    {"#10", controls::MleProc, 0},         // WC_MLE
    {"#HelpInstance", help::HelpInstanceProc, 0},  // a help instance's object window
};

}  // namespace

std::span<const StandardClass> standardClasses() { return kClasses; }

const StandardClass* findStandardClass(std::string_view name) {
  auto it = std::find_if(std::begin(kClasses), std::end(kClasses), [name](const StandardClass& c) { return c.name == name; });
  return it == std::end(kClasses) ? nullptr : it;
}

}  // namespace velmar::client
