// The host's own X desktop joined to the desktop through `velmar bridge x11`:
// a private Xvfb with openbox and host windows of our own (host-window), a
// private desktop with ZORVANK.EXE, keys pressed on the host through XTest
// as a keyboard would, and what a user sees checked on both sides: the
// host's active window and window states, the desktop's switch list and
// windows, the keys the host windows received.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "HOTSTORE.H"
#include "HostDisplay.h"
#include "ZORVHOOK.H"
#include "draw/Png.h"

// Xlib's names (None, Bool, Status) last, after every header that has its own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;
using scenario::Desktop;
using scenario::HostDisplay;

namespace {

const int kCmdConfigure = 306;

int spawnQuiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int gXError = 0;
int noteXError(Display*, XErrorEvent* e) {
  gXError = e->error_code;
  return 0;
}

// The test's own view of the host display: what the window manager says,
// and a keyboard through XTest.
class HostView {
 public:
  HostView() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    XSetErrorHandler(noteXError);
    root_ = DefaultRootWindow(d_);
  }
  ~HostView() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  Window windowProperty(Window w, const char* name) {
    auto values = atoms(w, name, XA_WINDOW);
    return values.empty() ? 0 : values[0];
  }
  bool managed() { return windowProperty(root_, "_NET_SUPPORTING_WM_CHECK") != 0; }
  bool managesNewWindows(const Desktop& d) {
    Window probe = XCreateSimpleWindow(d_, root_, 0, 0, 10, 10, 0, 0, 0);
    XStoreName(d_, probe, "probe");
    bool listed = false;
    for (int attempt = 0; attempt < 10 && !listed; ++attempt) {
      XMapWindow(d_, probe);
      XFlush(d_);
      listed = d.waitUntil([&] { return titled("probe") != 0; }, std::chrono::milliseconds(1000));
      if (!listed) XUnmapWindow(d_, probe);
    }
    XDestroyWindow(d_, probe);
    XSync(d_, False);
    return listed && d.waitUntil([&] { return titled("probe") == 0; });
  }
  Window active() { return windowProperty(root_, "_NET_ACTIVE_WINDOW"); }
  std::string title(Window w) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(d_, w, &name) && name) text = name;
    if (name) XFree(name);
    return text;
  }
  // The managed window titled so, or 0.
  Window titled(const std::string& t) {
    for (unsigned long w : atoms(root_, "_NET_CLIENT_LIST", XA_WINDOW))
      if (title(w) == t) return w;
    return 0;
  }
  std::vector<std::string> clientTitles() {
    std::vector<std::string> out;
    for (unsigned long w : atoms(root_, "_NET_CLIENT_LIST", XA_WINDOW)) out.push_back(title(w));
    return out;
  }
  bool hasState(Window w, const char* state) {
    Atom want = XInternAtom(d_, state, False);
    for (unsigned long a : atoms(w, "_NET_WM_STATE", XA_ATOM))
      if (a == want) return true;
    return false;
  }
  bool iconic(Window w) { return hasState(w, "_NET_WM_STATE_HIDDEN"); }
  bool maximized(Window w) {
    return hasState(w, "_NET_WM_STATE_MAXIMIZED_VERT") && hasState(w, "_NET_WM_STATE_MAXIMIZED_HORZ");
  }

  // The window manager's own ways, as a pager or the user would ask.
  void activate(Window w) { send(w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0}); }
  void iconify(Window w) { send(w, "WM_CHANGE_STATE", {IconicState, 0, 0}); }
  void maximize(Window w) {
    send(w, "_NET_WM_STATE",
         {1, static_cast<long>(XInternAtom(d_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
          static_cast<long>(XInternAtom(d_, "_NET_WM_STATE_MAXIMIZED_HORZ", False))});
  }
  void rename(Window w, const std::string& t) {
    XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
    XStoreName(d_, w, t.c_str());
    XFlush(d_);
  }

  // A key pressed and released with the modifiers held around it, as a
  // person types the combination.
  void press(KeySym key, std::vector<KeySym> modifiers = {}) {
    for (KeySym m : modifiers) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, m), True, CurrentTime);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), True, CurrentTime);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), False, CurrentTime);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
      XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *m), False, CurrentTime);
    XSync(d_, False);
  }
  // Whether another client holds a passive grab of the combination (the
  // server refuses this client the same grab).
  bool grabbedElsewhere(KeySym key, unsigned modifiers) {
    gXError = 0;
    KeyCode code = XKeysymToKeycode(d_, key);
    XGrabKey(d_, code, modifiers, root_, False, GrabModeAsync, GrabModeAsync);
    XSync(d_, False);
    bool refused = gXError == BadAccess;
    if (!refused) XUngrabKey(d_, code, modifiers, root_);
    XSync(d_, False);
    return refused;
  }

 private:
  std::vector<unsigned long> atoms(Window w, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    gXError = 0;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 4096, False, type, &actual, &format, &n, &after,
                           &data) == Success &&
        data && format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + n);
    }
    if (data) XFree(data);
    return out;
  }
  void send(Window w, const char* type, std::array<long, 3> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d_, type, False);
    ev.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) ev.xclient.data.l[i] = data[i];
    XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d_);
  }

  Display* d_;
  Window root_ = 0;
};

// The desktop's screen without the pointer.
std::optional<velmar::draw::Canvas> shot(const Desktop& d) {
  auto file = d.prefix() / "shot.png";
  if (d.velmar({"shot", file.string(), "--no-pointer"}).exitCode != 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return velmar::draw::decodePng(bytes);
}

// Pixels that differ between two shots right of x (the whole height).
long differingRightOf(const velmar::draw::Canvas& a, const velmar::draw::Canvas& b, int x) {
  long n = 0;
  for (int py = 0; py < a.height(); ++py)
    for (int px = x; px < a.width(); ++px) n += a.at(px, py) != b.at(px, py);
  return n;
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HostDisplay::available() || !scenario::onPath("openbox"))
      GTEST_SKIP() << "Xvfb and openbox are needed for the bridge's tests (scripts/setup installs them)";
    host_ = std::make_unique<HostDisplay>();
    ASSERT_TRUE(host_->ok());
    view_ = std::make_unique<HostView>();
    ASSERT_TRUE(view_->ok());
    pids_.push_back(spawnQuiet({"openbox"}));
    ASSERT_TRUE(d_.waitUntil([&] { return view_->managed(); })) << "openbox did not come up";
    // Its check window comes before it takes windows on: a window of its
    // own that it lists says it does.
    ASSERT_TRUE(view_->managesNewWindows(d_)) << "openbox does not take windows on";
  }
  void TearDown() override {
    if (!host_) return;
    d_.velmar({"bridge", "stop"});
    for (int pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // A host window with a title; waits until the window manager lists it.
  Window openHostWindow(const std::string& title) {
    fs::path log = d_.prefix() / ("host-" + std::to_string(pids_.size()) + ".log");
    logs_[title] = log;
    pids_.push_back(spawnQuiet({(Desktop::binDir() / "host-window").string(), title, log.string()}));
    Window w = 0;
    EXPECT_TRUE(d_.waitUntil([&] { return (w = view_->titled(title)) != 0; }))
        << title << " is not among the " << view_->clientTitles().size() << " windows openbox manages";
    return w;
  }
  // The key codes the host window received, in order.
  std::vector<unsigned> keysReceived(const std::string& title) {
    std::ifstream in(logs_[title]);
    std::vector<unsigned> codes;
    unsigned code, state;
    while (in >> code >> state) codes.push_back(code);
    return codes;
  }
  void startBridge() {
    auto r = d_.velmar({"bridge", "x11"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.json()["already"], false);
  }
  // The bindings as a person keeps them in a text file, imported before
  // ZORVANK.EXE starts.
  void bind(const std::string& text) {
    fs::path file = d_.prefix() / "keys.txt";
    std::ofstream(file) << text;
    ASSERT_EQ(HostDisplay::run({(Desktop::binDir() / "zorvbind").string(), "import", file.string()}), 0);
  }
  void startZorvank() {
    d_.runProgram("ZORVANK.EXE");
    ASSERT_TRUE(d_.waitUntil([&] { return d_.hwndOf("Zorvank/2") != 0; }));
    ASSERT_TRUE(d_.waitUntil([&] { return !d_.velmar({"status"}).json()["hooks"].empty(); }));
  }

  std::optional<json> standIn(const std::string& title) {
    auto w = d_.windowTitled(title);
    if (w && (*w)["host"] != true) return std::nullopt;
    return w;
  }
  bool standInIs(const std::string& title, const char* field, bool value = true) {
    auto w = standIn(title);
    return w && (*w)[field] == value;
  }
  std::vector<std::string> switchTitles() {
    std::vector<std::string> out;
    for (const auto& e : d_.switchList()) out.push_back(e["title"]);
    return out;
  }
  bool hostActiveIs(Window w) {
    return d_.waitUntil([&] { return view_->active() == w; });
  }

  std::uint32_t dialog(int idTemplate) const {
    auto r = d_.velmar({"dialogs"});
    if (r.exitCode != 0) return 0;
    for (const auto& dlg : r.json())
      if (dlg["template"] == idTemplate) return dlg["hwnd"].get<std::uint32_t>();
    return 0;
  }
  void act(std::uint32_t dlg, int id, const std::string& action, const std::string& value = {}) {
    std::vector<std::string> args{"control", std::to_string(dlg), std::to_string(id), action};
    if (!value.empty()) args.push_back(value);
    auto r = d_.velmar(args);
    ASSERT_EQ(r.exitCode, 0) << action << " " << value << " on " << id << ": " << r.err;
  }
  std::uint32_t openKeyDialog() {
    std::uint32_t frame = d_.hwndOf("Zorvank/2");
    EXPECT_EQ(d_.velmar({"activate", std::to_string(frame)}).exitCode, 0);
    EXPECT_EQ(d_.velmar({"menu", std::to_string(frame), std::to_string(kCmdConfigure)}).exitCode, 0);
    std::uint32_t dlg = 0;
    EXPECT_TRUE(d_.waitUntil([&] { return (dlg = dialog(DLG_KEYDEFS)) != 0; }));
    return dlg;
  }
  // In the dialog: the key gets the next free session definition, with its title and flags.
  void bindSession(std::uint32_t dlg, const char* key, int definition, const std::string& title, bool maximize,
                   bool exact) {
    ASSERT_EQ(d_.velmar({"activate", std::to_string(dlg)}).exitCode, 0);
    act(dlg, DID_KEYNAMES, "select", std::to_string(KeyIndexFromName(key)));
    act(dlg, DID_ACTIONS, "select", std::to_string(ACT_SESSIONFIRST + definition));
    act(dlg, DID_SESSNAME, "set-text", title);
    act(dlg, DID_MAXIMIZE, maximize ? "check" : "uncheck");
    act(dlg, DID_EXACT, exact ? "check" : "uncheck");
  }

  Desktop d_;
  std::unique_ptr<HostDisplay> host_;
  std::unique_ptr<HostView> view_;
  std::vector<int> pids_;
  std::map<std::string, fs::path> logs_;
};

TEST_F(Bridge, HostWindowsHaveStandInsThatFollowTheHostAndTheDesktopsOwnAreNotMirrored) {
  Window mail = openHostWindow("Mail - Inbox");
  Window editor = openHostWindow("Editor");
  std::uint32_t notes = d_.startSample("Velmar Notes");
  auto before = shot(d_);
  ASSERT_TRUE(before);
  startBridge();

  // Both in the switch list, marked as host windows beside the desktop's own.
  auto titles = switchTitles();
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Mail - Inbox"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Editor"), titles.end());
  ASSERT_TRUE(standIn("Mail - Inbox"));
  ASSERT_TRUE(standIn("Editor"));
  EXPECT_EQ((*d_.windowTitled("Velmar Notes"))["host"], false);
  auto status = d_.velmar({"bridge", "status"}).json();
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["hostWindows"], 2);
  // The desktop's own windows do not go to the host.
  EXPECT_EQ(view_->clientTitles().size(), 2u);
  EXPECT_FALSE(view_->titled("Velmar Notes"));

  // The host's changes reach the stand-ins.
  view_->activate(mail);
  EXPECT_TRUE(d_.waitUntil([&] { return standInIs("Mail - Inbox", "active"); }));
  view_->rename(editor, "Editor - notes.txt");
  EXPECT_TRUE(d_.waitUntil([&] {
    auto t = switchTitles();
    return std::find(t.begin(), t.end(), "Editor - notes.txt") != t.end() &&
           std::find(t.begin(), t.end(), "Editor") == t.end();
  }));
  view_->maximize(mail);
  EXPECT_TRUE(d_.waitUntil([&] { return standInIs("Mail - Inbox", "maximized"); }));
  // Maximized and active, the stand-in takes no room on the screen: beside
  // the desktop's own window (whose title bar shows it inactive now) the
  // screen is as it was before the bridge.
  auto after = shot(d_);
  ASSERT_TRUE(after);
  auto notesWindow = *d_.windowTitled("Velmar Notes");
  int right = notesWindow["x"].get<int>() + notesWindow["cx"].get<int>() + 8;
  ASSERT_LT(right, after->width() - 100);
  EXPECT_EQ(differingRightOf(*before, *after, right), 0);
  view_->iconify(editor);
  EXPECT_TRUE(d_.waitUntil([&] { return standInIs("Editor - notes.txt", "minimized"); }));
  Window later = openHostWindow("Calendar");
  EXPECT_TRUE(d_.waitUntil([&] { return standIn("Calendar").has_value(); }));
  ::kill(pids_.back(), SIGKILL);
  EXPECT_TRUE(d_.waitUntil([&] { return !d_.windowTitled("Calendar"); }));
  (void)later;

  // The desktop's activation of a stand-in reaches the host.
  ASSERT_EQ(d_.velmar({"activate", std::to_string(d_.hwndOf("Editor - notes.txt"))}).exitCode, 0);
  EXPECT_TRUE(hostActiveIs(editor));
  EXPECT_TRUE(d_.waitUntil([&] { return !view_->iconic(editor); })) << "switched to, it leaves its icon";
  // A Velmar window taking the activation leaves the host as it is.
  ASSERT_EQ(d_.velmar({"activate", std::to_string(notes)}).exitCode, 0);
  EXPECT_EQ(view_->active(), editor);
}

TEST_F(Bridge, BindingsMadeInTheKeyDialogSwitchTheHostByTitleAndCancelLetsTheGrabsGo) {
  bind("ctrl-f12 = No Action\n");  // a profile, so that the first start opens no dialog
  Window mail = openHostWindow("Mail - Inbox");
  Window editor = openHostWindow("Editor");
  startZorvank();
  startBridge();
  std::uint32_t dlg = openKeyDialog();

  // Partial: "mail" is in "Mail - Inbox"; and maximized. In force at once.
  bindSession(dlg, "ctrl-f5", 0, "mail", true, false);
  ASSERT_TRUE(d_.waitUntil([&] { return view_->grabbedElsewhere(XK_F5, ControlMask); }));
  view_->activate(editor);
  ASSERT_TRUE(hostActiveIs(editor));
  view_->press(XK_F5, {XK_Control_L});
  EXPECT_TRUE(hostActiveIs(mail));
  EXPECT_TRUE(d_.waitUntil([&] { return view_->maximized(mail); }));
  EXPECT_TRUE(d_.waitUntil([&] { return standInIs("Mail - Inbox", "maximized") && standInIs("Mail - Inbox", "active"); }));
  const unsigned f5 = 71;  // the X key codes of F5 and F7
  const unsigned f7 = 73;
  for (const char* title : {"Mail - Inbox", "Editor"}) {
    auto keys = keysReceived(title);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), f5), 0) << "the hot key's F5 never reaches " << title;
  }

  // Exact: "editor" is the whole of "Editor"; "edit" is not, and its key
  // finds nothing, so it goes on to the host's focused window.
  bindSession(dlg, "ctrl-f6", 1, "editor", false, true);
  bindSession(dlg, "ctrl-f7", 2, "edit", false, true);
  ASSERT_TRUE(d_.waitUntil([&] { return view_->grabbedElsewhere(XK_F7, ControlMask); }));
  view_->press(XK_F6, {XK_Control_L});
  EXPECT_TRUE(hostActiveIs(editor));
  EXPECT_TRUE(d_.waitUntil([&] { return standInIs("Editor", "active"); }));
  view_->press(XK_F7, {XK_Control_L});
  EXPECT_TRUE(d_.waitUntil([&] {
    auto keys = keysReceived("Editor");
    return std::count(keys.begin(), keys.end(), f7) == 1;
  })) << "the unmatched ctrl-f7 reaches the focused Editor once";
  EXPECT_EQ(view_->active(), editor);
  auto mailKeys = keysReceived("Mail - Inbox");
  EXPECT_EQ(std::count(mailKeys.begin(), mailKeys.end(), f7), 0);
  EXPECT_TRUE(view_->grabbedElsewhere(XK_F7, ControlMask)) << "passing the key on does not give its grab up";

  // Cancel puts the old bindings back, and with them the host's keys.
  ASSERT_EQ(d_.velmar({"activate", std::to_string(dlg)}).exitCode, 0);
  act(dlg, DID_CANCEL, "press");
  ASSERT_TRUE(d_.waitUntil([&] { return !d_.velmar({"msgbox"}).json().empty(); })) << "Cancel asks first";
  ASSERT_EQ(d_.velmar({"answer", "yes"}).exitCode, 0);
  ASSERT_TRUE(d_.waitUntil([&] { return dialog(DLG_KEYDEFS) == 0; }));
  EXPECT_TRUE(d_.waitUntil([&] {
    return !view_->grabbedElsewhere(XK_F5, ControlMask) && !view_->grabbedElsewhere(XK_F6, ControlMask) &&
           !view_->grabbedElsewhere(XK_F7, ControlMask);
  }));
  view_->activate(editor);
  ASSERT_TRUE(hostActiveIs(editor));
  view_->press(XK_F5, {XK_Control_L});
  EXPECT_TRUE(d_.waitUntil([&] {
    auto keys = keysReceived("Editor");
    return std::count(keys.begin(), keys.end(), f5) == 1;
  })) << "after Cancel, ctrl-f5 is the host window's own key";
  EXPECT_EQ(view_->active(), editor);
}

TEST_F(Bridge, ARingOfHostAndDesktopWindowsStepsBothWaysAndAllMinimizeAndRestore) {
  bind(
      "f9 = Toggle Forward\n"
      "shift-f9 = Toggle Backward\n"
      "f11 = Minimize All\n"
      "f12 = Restore All\n"
      "ring = \"Mail\"\n"
      "ring = \"Notes\"\n"
      "ring = \"Editor\"\n");
  Window mail = openHostWindow("Mail - Inbox");
  Window editor = openHostWindow("Editor");
  std::uint32_t notes = d_.startSample("Velmar Notes");
  startZorvank();
  startBridge();
  view_->activate(mail);
  ASSERT_TRUE(hostActiveIs(mail));
  ASSERT_TRUE(d_.waitUntil([&] { return standInIs("Mail - Inbox", "active"); }));

  // Forward: Mail, the desktop's Notes, the host's Editor.
  view_->press(XK_F9);
  ASSERT_TRUE(d_.waitUntil([&] { return (*d_.windowTitled("Velmar Notes"))["active"] == true; }));
  EXPECT_EQ(view_->active(), mail) << "a desktop window in the ring leaves the host as it is";
  view_->press(XK_F9);
  EXPECT_TRUE(hostActiveIs(editor));
  EXPECT_TRUE(d_.waitUntil([&] { return standInIs("Editor", "active"); }));
  // Backward: Notes, then Mail.
  view_->press(XK_F9, {XK_Shift_L});
  ASSERT_TRUE(d_.waitUntil([&] { return (*d_.windowTitled("Velmar Notes"))["active"] == true; }));
  view_->press(XK_F9, {XK_Shift_L});
  EXPECT_TRUE(hostActiveIs(mail));

  // Minimize All: the host's windows go to their icons, the desktop's too.
  view_->press(XK_F11);
  EXPECT_TRUE(d_.waitUntil([&] { return view_->iconic(mail) && view_->iconic(editor); }));
  EXPECT_TRUE(d_.waitUntil([&] {
    return standInIs("Mail - Inbox", "minimized") && standInIs("Editor", "minimized") &&
           (*d_.windowTitled("Velmar Notes"))["minimized"] == true;
  }));
  // Restore All, pressed on the host with nothing active there.
  view_->press(XK_F12);
  EXPECT_TRUE(d_.waitUntil([&] { return !view_->iconic(mail) && !view_->iconic(editor); }));
  EXPECT_TRUE(d_.waitUntil([&] {
    return standInIs("Mail - Inbox", "minimized", false) && standInIs("Editor", "minimized", false) &&
           standInIs("Mail - Inbox", "visible") && standInIs("Editor", "visible");
  }));
  (void)notes;
}

TEST_F(Bridge, LockupPressedOnTheHostRunsTheHostsLockCommandOrSoundsTheAlarm) {
  bind("ctrl-f12 = Lockup System\nctrl-f11 = Shutdown System\n");
  Window editor = openHostWindow("Editor");
  startZorvank();
  startBridge();
  view_->activate(editor);
  ASSERT_TRUE(hostActiveIs(editor));

  // None set: the error alarm, and neither desktop is locked.
  d_.velmar({"alarms", "--clear"});
  view_->press(XK_F12, {XK_Control_L});
  EXPECT_TRUE(d_.waitUntil([&] {
    for (const auto& a : d_.velmar({"alarms"}).json())
      if (a["name"] == "error") return true;
    return false;
  }));
  EXPECT_EQ(d_.velmar({"status"}).json()["locked"], false);

  // Set: the host's command runs, the desktop stays unlocked.
  fs::path settings = d_.prefix() / "settings.ini";
  std::ifstream in(settings);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  fs::path marker = d_.prefix() / "host locked";
  std::string line = "# lock_command = loginctl lock-session";
  ASSERT_NE(text.find(line), std::string::npos);
  text.replace(text.find(line), line.size(), "lock_command = touch \"" + marker.string() + "\"");
  std::ofstream(settings) << text;
  view_->press(XK_F12, {XK_Control_L});
  EXPECT_TRUE(d_.waitUntil([&] { return fs::exists(marker); }));
  EXPECT_EQ(d_.velmar({"status"}).json()["locked"], false);

  // Shutdown System ends the desktop, the bridge with it, and nothing of the host.
  view_->press(XK_F11, {XK_Control_L});
  EXPECT_TRUE(d_.waitUntil([&] { return d_.velmar({"status"}).exitCode != 0; }));
  EXPECT_TRUE(d_.waitUntil([&] { return !view_->grabbedElsewhere(XK_F12, ControlMask); }));
  EXPECT_EQ(view_->titled("Editor"), editor);
  EXPECT_TRUE(view_->managed());
}

TEST_F(Bridge, KilledItLeavesNoStandInsAndNoGrabsAndStoppedLikewise) {
  openHostWindow("Mail - Inbox");
  // The store's first binding, shift-ctrl-0, is grabbed without ZORVANK.EXE.
  startBridge();
  ASSERT_TRUE(standIn("Mail - Inbox"));
  ASSERT_TRUE(view_->grabbedElsewhere(XK_0, ShiftMask | ControlMask));
  auto again = d_.velmar({"bridge", "x11"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.json()["already"], true) << "one bridge per desktop";

  int pid = d_.velmar({"bridge", "status"}).json()["pid"].get<int>();
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(d_.waitUntil([&] { return !d_.windowTitled("Mail - Inbox"); }));
  auto titles = switchTitles();
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "Mail - Inbox"), titles.end());
  EXPECT_TRUE(d_.waitUntil([&] { return !view_->grabbedElsewhere(XK_0, ShiftMask | ControlMask); }));
  EXPECT_EQ(d_.velmar({"bridge", "status"}).exitCode, 1);

  startBridge();
  ASSERT_TRUE(d_.waitUntil([&] { return standIn("Mail - Inbox").has_value(); }));
  auto stopped = d_.velmar({"bridge", "stop"});
  ASSERT_EQ(stopped.exitCode, 0) << stopped.err;
  EXPECT_FALSE(d_.windowTitled("Mail - Inbox"));
  EXPECT_FALSE(view_->grabbedElsewhere(XK_0, ShiftMask | ControlMask));
  EXPECT_EQ(d_.velmar({"bridge", "stop"}).exitCode, 1) << "nothing left to stop";
}

TEST_F(Bridge, WithoutAHostDisplayOrAWindowManagerItSaysSo) {
  // openbox gone, its check property left behind on the root window.
  ::kill(pids_[0], SIGKILL);
  ::waitpid(pids_[0], nullptr, 0);
  auto r = d_.velmar({"bridge", "x11"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("window manager"), std::string::npos) << r.err;
  EXPECT_EQ(d_.velmar({"bridge", "status"}).exitCode, 1);

  ::unsetenv("DISPLAY");
  r = d_.velmar({"bridge", "x11"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
}

}  // namespace
