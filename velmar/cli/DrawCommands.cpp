// `velmar draws`, `velmar shot`, `velmar click`, `velmar drag`, `velmar move`:
// what windows drew, pictures of the screen, and the mouse.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "cli/Command.h"
#include "cli/MouseInput.h"
#include "cli/Names.h"
#include "prefix/Prefix.h"
#include "velmar.h"

namespace velmar::cli {

namespace {

using namespace velmar::protocol;
using client::Connection;

// Turns an operation's kind into the word scripts read under "op". A kind outside the cases
// becomes "unknown" instead of failing, so writeOp still prints such an operation with its common
// members.
const char* kindName(std::uint32_t kind) {
  switch (kind) {
    case kDrawFill: return "fill";
    case kDrawText: return "text";
    case kDrawLine: return "line";
    case kDrawBox: return "box";
    case kDrawBitmap: return "bitmap";
    case kDrawBorder: return "border";
    case kDrawPointer: return "pointer";
    case kDrawString: return "string";
    default: return "unknown";
  }
}

// Eight bytes hold "#", six digits and the closing null exactly. The mask keeps it so: 0x010000FF
// gives "#0000ff", while unmasked it would have seven digits and snprintf would cut off the last
// one.
std::string hexColor(std::uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

// Appends one object to the array the caller has open. The position, size, colours, flags and clip
// are written for every kind; the members after them depend on the kind, so a reader has to look
// at "op" before expecting them.
void writeOp(JsonWriter& j, const DrawOp& op) {
  j.beginObject()
      .member("op", kindName(op.kind))
      .member("x", op.x)
      .member("y", op.y)
      .member("cx", op.cx)
      .member("cy", op.cy)
      .member("color", std::string_view(hexColor(op.color)))
      .member("backColor", std::string_view(hexColor(op.backColor)))
      .member("flags", op.flags);
  j.key("clip").beginObject().member("x", op.clipX).member("y", op.clipY).member("cx", op.clipCx).member("cy", op.clipCy).endObject();
  if (op.kind == kDrawText || op.kind == kDrawString)
    j.member("text", std::string_view(op.text)).member("font", std::string_view(op.font));
  // Lines and strings share px and py. A line adds qx and qy as its second point, so a string has
  // one point and a line two.
  if (op.kind == kDrawLine || op.kind == kDrawString) j.member("px", op.px).member("py", op.py);
  if (op.kind == kDrawLine) j.member("qx", op.qx).member("qy", op.qy);
  if (op.kind == kDrawBorder) j.member("cxBorder", op.cxBorder).member("cyBorder", op.cyBorder);
  // Just the picture's size and bit depth are written, not its pixels. A pointer gets the same
  // "image" object as a bitmap but no "id".
  if (op.kind == kDrawBitmap || op.kind == kDrawPointer) {
    if (op.kind == kDrawBitmap) j.member("id", op.id);
    j.key("image")
        .beginObject()
        .member("cx", op.image.cx)
        .member("cy", op.image.cy)
        .member("bitCount", op.image.bitCount)
        .endObject();
  }
  j.endObject();
}

int cmdDraws(const Args& args) {
  std::uint32_t hwnd = 0;
  // A non-zero result is already the exit code to return; on zero, hwnd holds the window that
  // args[0] names.
  if (int rc = findWindow(args[0], hwnd)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto rep = c->call(QueryDraws{hwnd});
  if (!rep) return fail("the desktop did not answer");
  if (rep->rc) return noWindow(args[0]);
  JsonWriter j;
  j.beginObject().member("hwnd", hwnd).member("cx", rep->cx).member("cy", rep->cy);
  j.key("ops").beginArray();
  for (const DrawOp& op : rep->ops) writeOp(j, op);
  j.endArray().endObject();
  print(j);
  return kOk;
}

// Takes the extension in upper or lower case and wants a name in front of it: "a.PNG" passes,
// ".png" is too short, and "out/.png" fails on the slash. The length test comes first because the
// subtractions below would wrap round on a shorter string.
bool endsWithPng(const std::string& file) {
  if (file.size() < 5) return false;
  std::string tail = file.substr(file.size() - 4);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of a UTF-8 name can be where char is signed.
  for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return tail == ".png" && file[file.size() - 5] != '/';
}

// Arguments are taken by position, with --no-pointer allowed anywhere among them: the first word
// is the file, the second the window. Without a window hwnd stays 0, which asks for the whole
// screen.
int cmdShot(const Args& args) {
  std::string file, handle;
  std::uint32_t hwnd = 0;
  bool pointer = true;
  for (const std::string& a : args) {
    if (a == "--no-pointer") pointer = false;
    else if (file.empty()) file = a;
    else if (handle.empty()) handle = a;
    else return usage("one window at most: " + a);
  }
  // Checked before the desktop is asked for anything, so a bad name is bad usage and costs no
  // screenshot.
  if (!endsWithPng(file)) return usage("the picture's name must end in .png: " + file);
  if (!handle.empty())
    if (int rc = findWindow(handle, hwnd)) return rc;
  Connection* c = desktop();
  if (!c) return kNotFound;
  // The picture shows the screen once what is painting has drawn (for at
  // most kSettleTimeoutMs), not a moment in the middle of a paint.
  waitForTheScreen(*c);
  // The picture comes back through this descriptor, while the reply itself carries its size in
  // bytes and its dimensions.
  UniqueFd fd;
  auto rep = c->call(Screenshot{hwnd, pointer ? 1u : 0u}, &fd);
  if (!rep) return fail("the desktop did not answer");
  if (rep->rc == ERROR_NOT_ENOUGH_MEMORY && hwnd)
    return fail("window " + handle + " is too large to draw: " + std::to_string(rep->cx) + " \u00d7 " +
                std::to_string(rep->cy));
  // A reply without an error code but also without a descriptor counts as a failure, as there
  // would be nothing to read.
  if (rep->rc || !fd) return hwnd ? noWindow(handle) : fail("no screenshot");
  std::string bytes(rep->size, '\0');
  // Reads from offset 0 wherever the descriptor's own position stands. Fewer bytes than the reply
  // announced is an error, so a cut-off picture is not written out.
  if (::pread(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<long>(bytes.size()))
    return fail("cannot read the screenshot");
  // Written beside and renamed, so that a reader never sees half a file.
  std::string temp = file + ".part";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return fail("cannot write " + file);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose writes out what is still buffered, so a full disk may show only here. It stands before
  // "&& ok" so that the file is closed even when fwrite has failed.
  ok = std::fclose(out) == 0 && ok;
  // On failure the partial file is removed, and a picture that already had the wanted name is left
  // as it was.
  if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return fail("cannot write " + file);
  }
  print(JsonWriter().beginObject().member("file", std::string_view(file)).member("cx", rep->cx).member("cy", rep->cy).endObject());
  return kOk;
}

// Accepts whole numbers only: "12.5" is cut to 12 by the cast, differs from the value read and is
// refused. The output is written on success alone.
bool parseCoordinate(const std::string& text, std::int32_t& out) {
  double v = 0;
  // Compared before the cast: a cast of a value beyond the range is undefined.
  if (!parseNumber(text, v) || v > 32767 || v != static_cast<std::int32_t>(v)) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// A point on the screen of this prefix; "" when it is, else why not.
std::string checkPoint(const std::string& xText, const std::string& yText, std::int32_t& x, std::int32_t& y) {
  if (!parseCoordinate(xText, x) || !parseCoordinate(yText, y))
    return "not a screen position: " + xText + " " + yText;
  // Without a prefix there is no screen size to compare with, so the position passes on its number
  // format alone.
  auto prefix = prefix::Prefix::open();
  if (!prefix) return "";
  const auto& s = prefix->settings();
  // Positions count from 0, so on a screen 1024 wide 1023 is the last valid x and 1024 is already
  // off it.
  if (x >= s.screenCx || y >= s.screenCy)
    return "position " + xText + " " + yText + " is off the screen (" + std::to_string(s.screenCx) + " x " +
           std::to_string(s.screenCy) + ")";
  return "";
}

// Pulls the options out of a mouse command's arguments.
bool mouseOptions(Args& args, std::uint32_t& button, bool* twice, int* steps) {
  // The loop header has no increment because erasing moves the next argument into place i. From
  // "--button 2 100 200" both option words go and "100" is then at index 0. What remains is the
  // positions in their order, which the callers read by index.
  for (std::size_t i = 0; i < args.size();) {
    double v = 0;
    // The value is tested as part of the match. When it is missing, fractional or out of range,
    // the argument falls through to the "--" branch below and the whole command is refused. The
    // range test precedes the cast, which keeps the cast defined.
    if (args[i] == "--button" && i + 1 < args.size() && parseNumber(args[i + 1], v) && v >= 1 && v <= 3 &&
        v == static_cast<int>(v)) {
      button = static_cast<std::uint32_t>(v);
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else if (twice && args[i] == "--double") {
      *twice = true;
      args.erase(args.begin() + static_cast<long>(i));
    } else if (steps && args[i] == "--steps" && i + 1 < args.size() && parseNumber(args[i + 1], v) && v >= 1 &&
               v <= 1000 && v == static_cast<int>(v)) {
      *steps = static_cast<int>(v);
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else if (args[i].rfind("--", 0) == 0) {
      // Also reached by an option the command does not have: a null twice or steps switches off
      // --double or --steps.
      return false;
    } else {
      ++i;
    }
  }
  return true;
}


// Sends all the events in one request and prints the result only once the desktop has replied. The
// result is built by the caller beforehand, so it tells what was asked for, not what the desktop
// measured.
int inject(const InjectInput& req, const JsonWriter& result) {
  Connection* c = desktop();
  if (!c) return kNotFound;
  auto rep = c->call(req);
  if (!rep) return fail("the desktop did not answer");
  return succeed(result);
}

int cmdClick(const Args& argsIn) {
  // A copy, because mouseOptions erases the options from the list it is given.
  Args args = argsIn;
  std::uint32_t button = 1;
  bool twice = false;
  std::int32_t x = 0, y = 0;
  if (!mouseOptions(args, button, &twice, nullptr)) return usage("--button needs 1, 2 or 3");
  if (std::string bad = checkPoint(args[0], args[1], x, y); !bad.empty()) return usage(bad);
  InjectInput req;
  // The pointer is moved first, so that the button events happen with it already at the position.
  // A plain click sends three events, a double one five.
  req.events.push_back(mouseRecord(0, kMouseMove, x, y));
  for (int i = 0; i < (twice ? 2 : 1); ++i) {
    req.events.push_back(mouseRecord(button, 0, x, y));
    req.events.push_back(mouseRecord(button, 2, x, y));
  }
  return inject(req, JsonWriter()
                         .beginObject()
                         .member("x", x)
                         .member("y", y)
                         .member("button", button)
                         .member("clicks", twice ? 2 : 1)
                         .endObject());
}

int cmdDrag(const Args& argsIn) {
  Args args = argsIn;
  std::uint32_t button = 1;
  int steps = 8;
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!mouseOptions(args, button, nullptr, &steps)) return usage("--button needs 1, 2 or 3, --steps 1 to 1000");
  if (std::string bad = checkPoint(args[0], args[1], x1, y1); !bad.empty()) return usage(bad);
  if (std::string bad = checkPoint(args[2], args[3], x2, y2); !bad.empty()) return usage(bad);
  InjectInput req;
  req.events.push_back(mouseRecord(0, kMouseMove, x1, y1));
  req.events.push_back(mouseRecord(button, 0, x1, y1));
  // Multiplies before dividing, so rounding does not add up: from x 100 to 300 in 8 steps gives
  // 125, 150 and so on. The last step has i equal to steps and lands exactly on the end point,
  // where the button is then released. A difference of 32767 times 1000 steps is about 33 million,
  // which fits an int.
  for (int i = 1; i <= steps; ++i)
    req.events.push_back(mouseRecord(0, kMouseMove, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps));
  req.events.push_back(mouseRecord(button, 2, x2, y2));
  // The object is left open here; the call to inject below adds the last members and closes it.
  JsonWriter j;
  j.beginObject().key("from").beginArray().value(x1).value(y1).endArray();
  j.key("to").beginArray().value(x2).value(y2).endArray();
  return inject(req, j.member("button", button).member("steps", steps).endObject());
}

int cmdMove(const Args& args) {
  std::int32_t x = 0, y = 0;
  if (std::string bad = checkPoint(args[0], args[1], x, y); !bad.empty()) return usage(bad);
  InjectInput req;
  req.events.push_back(mouseRecord(0, kMouseMove, x, y));
  return inject(req, JsonWriter().beginObject().member("x", x).member("y", y).endObject());
}

// The commands above index their arguments without checking the count, relying on minArgs here, so
// the two must change together. The flag beside an option tells whether it takes a value. Options
// do not count towards maxArgs: shot allows 2, yet its example has a file, a window and
// --no-pointer.
const Register registered[] = {
    {{.name = "draws",
      .run = cmdDraws,
      .usage = "WINDOW",
      .summary = "A window's kept drawing: operations with rectangles, clips, colours, texts and fonts, bitmap ids "
                 "and sizes.",
      .examples = {"velmar draws 0x80000004"},
      .minArgs = 1,
      .maxArgs = 1}},
    {{.name = "shot",
      .run = cmdShot,
      .usage = "FILE.png [WINDOW] [--no-pointer]",
      .summary = "The screen, or one window alone, as the desktop shows it, written as a PNG picture.",
      .examples = {"velmar shot screen.png", "velmar shot mail.png 0x80000004 --no-pointer"},
      .minArgs = 1,
      .maxArgs = 2,
      .options = {{"--no-pointer", false}}}},
    {{.name = "click",
      .run = cmdClick,
      .usage = "X Y [--button N] [--double]",
      .summary = "Clicks the mouse at a screen position (origin lower left; button 1 left, 2 right, 3 middle); "
                 "returns when its messages have been taken. A position off the screen is bad usage.",
      .examples = {"velmar click 100 200", "velmar click 100 200 --button 2", "velmar click 100 200 --double"},
      .minArgs = 2,
      .maxArgs = 2,
      .options = {{"--button", true}, {"--double", false}},
      .actsAsPerson = true}},
    {{.name = "drag",
      .run = cmdDrag,
      .usage = "X1 Y1 X2 Y2 [--button N] [--steps N]",
      .summary = "Presses a mouse button at one screen position, moves in N steps (default 8) and lets go at "
                 "the other.",
      .examples = {"velmar drag 100 600 300 500", "velmar drag 100 600 300 500 --steps 20"},
      .minArgs = 4,
      .maxArgs = 4,
      .options = {{"--button", true}, {"--steps", true}},
      .actsAsPerson = true}},
    {{.name = "move",
      .run = cmdMove,
      .usage = "X Y",
      .summary = "Moves the mouse pointer to a screen position (origin lower left).",
      .examples = {"velmar move 512 384"},
      .minArgs = 2,
      .maxArgs = 2,
      .actsAsPerson = true}},
};

}  // namespace

}  // namespace velmar::cli
