// `velmar draws`, `velmar shot`, `velmar click`, `velmar drag`, `velmar move`:
// what windows drew, pictures of the screen, and the mouse.
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "cli/Command.h"
#include "velmar.h"

namespace velmar::cli {

namespace {

using namespace velmar::protocol;
using client::Connection;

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

std::string hexColor(std::uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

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
  if (op.kind == kDrawLine || op.kind == kDrawString) j.member("px", op.px).member("py", op.py);
  if (op.kind == kDrawLine) j.member("qx", op.qx).member("qy", op.qy);
  if (op.kind == kDrawBorder) j.member("cxBorder", op.cxBorder).member("cyBorder", op.cyBorder);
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
  if (args.size() != 1 || !parseHandle(args[0], hwnd)) return usage("usage: velmar draws HWND");
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  auto rep = c->call(QueryDraws{hwnd});
  if (!rep) return fail("the desktop did not answer");
  if (rep->rc) return fail("no window " + args[0]);
  JsonWriter j;
  j.beginObject().member("hwnd", hwnd).member("cx", rep->cx).member("cy", rep->cy);
  j.key("ops").beginArray();
  for (const DrawOp& op : rep->ops) writeOp(j, op);
  j.endArray().endObject();
  print(j);
  return kOk;
}

int cmdShot(const Args& args) {
  std::string file;
  std::uint32_t hwnd = 0;
  bool pointer = true;
  for (const std::string& a : args) {
    if (a == "--no-pointer") pointer = false;
    else if (file.empty()) file = a;
    else if (!hwnd && parseHandle(a, hwnd)) continue;
    else return usage("usage: velmar shot FILE.png [HWND] [--no-pointer]");
  }
  if (file.empty()) return usage("usage: velmar shot FILE.png [HWND] [--no-pointer]");
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  UniqueFd fd;
  auto rep = c->call(Screenshot{hwnd, pointer ? 1u : 0u}, &fd);
  if (!rep) return fail("the desktop did not answer");
  if (rep->rc || !fd) return fail(hwnd ? "no window " + std::to_string(hwnd) : std::string("no screenshot"));
  std::string bytes(rep->size, '\0');
  if (::pread(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<long>(bytes.size()))
    return fail("cannot read the screenshot");
  // Written beside and renamed, so that a reader never sees half a file.
  std::string temp = file + ".part";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return fail("cannot write " + file);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return fail("cannot write " + file);
  }
  print(JsonWriter().beginObject().member("file", std::string_view(file)).member("cx", rep->cx).member("cy", rep->cy).endObject());
  return kOk;
}

bool parseCoordinate(const std::string& text, std::int32_t& out) {
  double v = 0;
  if (!parseNumber(text, v) || v != static_cast<std::int32_t>(v) || v > 32767) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// Pulls the options out of a mouse command's arguments.
bool mouseOptions(Args& args, std::uint32_t& button, bool* twice, int* steps) {
  for (std::size_t i = 0; i < args.size();) {
    double v = 0;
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
      return false;
    } else {
      ++i;
    }
  }
  return true;
}

InputRecord mouse(std::uint32_t button, std::uint32_t action, std::int32_t x, std::int32_t y) {
  InputRecord r;
  r.device = kMouse;
  r.key = button;
  r.action = action;
  r.x = x;
  r.y = y;
  return r;
}

int inject(const InjectInput& req) {
  Connection* c = desktopOrStart();
  if (!c) return kNotFound;
  auto rep = c->call(req);
  if (!rep) return fail("the desktop did not answer");
  return kOk;
}

int cmdClick(const Args& argsIn) {
  Args args = argsIn;
  std::uint32_t button = 1;
  bool twice = false;
  std::int32_t x = 0, y = 0;
  if (!mouseOptions(args, button, &twice, nullptr) || args.size() != 2 || !parseCoordinate(args[0], x) ||
      !parseCoordinate(args[1], y))
    return usage("usage: velmar click X Y [--button N] [--double]");
  InjectInput req;
  req.events.push_back(mouse(0, kMouseMove, x, y));
  for (int i = 0; i < (twice ? 2 : 1); ++i) {
    req.events.push_back(mouse(button, 0, x, y));
    req.events.push_back(mouse(button, 2, x, y));
  }
  return inject(req);
}

int cmdDrag(const Args& argsIn) {
  Args args = argsIn;
  std::uint32_t button = 1;
  int steps = 8;
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!mouseOptions(args, button, nullptr, &steps) || args.size() != 4 || !parseCoordinate(args[0], x1) ||
      !parseCoordinate(args[1], y1) || !parseCoordinate(args[2], x2) || !parseCoordinate(args[3], y2))
    return usage("usage: velmar drag X1 Y1 X2 Y2 [--button N] [--steps N]");
  InjectInput req;
  req.events.push_back(mouse(0, kMouseMove, x1, y1));
  req.events.push_back(mouse(button, 0, x1, y1));
  for (int i = 1; i <= steps; ++i)
    req.events.push_back(mouse(0, kMouseMove, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps));
  req.events.push_back(mouse(button, 2, x2, y2));
  return inject(req);
}

int cmdMove(const Args& args) {
  std::int32_t x = 0, y = 0;
  if (args.size() != 2 || !parseCoordinate(args[0], x) || !parseCoordinate(args[1], y))
    return usage("usage: velmar move X Y");
  InjectInput req;
  req.events.push_back(mouse(0, kMouseMove, x, y));
  return inject(req);
}

const Register registered[] = {
    {"draws", cmdDraws},           {"shot", cmdShot},           {"click", cmdClick, always},
    {"drag", cmdDrag, always},     {"move", cmdMove, always},
};

}  // namespace

}  // namespace velmar::cli
