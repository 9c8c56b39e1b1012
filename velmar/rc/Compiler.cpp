#include "rc/Compiler.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "rc/Lexer.h"
#include "rc/TextImage.h"
#include "velmar/win.h"

namespace fs = std::filesystem;

namespace velmar::rc {

namespace {

using client::res::AccelEntry;
using client::res::DialogItem;
using client::res::DialogTemplate;
using client::res::HelpSubtableEntry;
using client::res::HelpTableEntry;
using client::res::Image;
using client::res::MenuItem;

constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxDefineDepth = 64;

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string stripLineComments(std::string s) {
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] == '"' && (i == 0 || s[i - 1] != '\\')) quoted = !quoted;
    if (quoted) continue;
    if (s.compare(i, 2, "//") == 0) return s.substr(0, i);
    if (s.compare(i, 2, "/*") == 0) {
      std::size_t end = s.find("*/", i + 2);
      s.erase(i, end == std::string::npos ? std::string::npos : end + 2 - i);
      i--;
    }
  }
  return s;
}

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool isHeaderName(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".h" || ext == ".hpp" || ext == ".hh";
}

// ---- Symbols -------------------------------------------------------------------

struct Define {
  std::string text;
  Location at;
};

// The keywords of the statements, which no #define may take.
const std::set<std::string> kKeywords = {"STRINGTABLE", "MESSAGETABLE", "MENU",       "MENUITEM",    "SUBMENU",
                                         "SEPARATOR",   "ACCELTABLE",   "HELPTABLE",  "HELPITEM",    "HELPSUBTABLE",
                                         "HELPSUBITEM", "BITMAP",       "ICON",       "POINTER",     "RESOURCE",
                                         "BEGIN",       "END",          "DLGTEMPLATE", "DIALOG",      "CONTROL",
                                         "PRESPARAMS",  "LTEXT",        "CTEXT",      "RTEXT",       "GROUPBOX",
                                         "PUSHBUTTON",  "DEFPUSHBUTTON", "AUTOCHECKBOX", "AUTORADIOBUTTON",
                                         "LISTBOX",     "ENTRYFIELD",   "COMBOBOX",   "MLE"};

// The standard control classes by the names the window system gives them.
const std::map<std::string, std::string> kClassNames = {
    {"WC_FRAME", "#1"},      {"WC_COMBOBOX", "#2"}, {"WC_BUTTON", "#3"},    {"WC_MENU", "#4"},
    {"WC_STATIC", "#5"},     {"WC_ENTRYFIELD", "#6"}, {"WC_LISTBOX", "#7"}, {"WC_SCROLLBAR", "#8"},
    {"WC_TITLEBAR", "#9"},   {"WC_MLE", "#10"}};

// The short forms of CONTROL: class and the style bits they add.
struct Shorthand {
  const char* cls;
  std::uint32_t style;
  bool hasText;
};
const std::map<std::string, Shorthand> kShorthands = {
    {"LTEXT", {"#5", SS_TEXT | 0x0000 /* DT_LEFT */ | WS_VISIBLE, true}},
    {"CTEXT", {"#5", SS_TEXT | 0x0100 /* DT_CENTER */ | WS_VISIBLE, true}},
    {"RTEXT", {"#5", SS_TEXT | 0x0200 /* DT_RIGHT */ | WS_VISIBLE, true}},
    {"GROUPBOX", {"#5", SS_GROUPBOX | WS_VISIBLE, true}},
    {"ICON", {"#5", SS_ICON | WS_VISIBLE, false}},
    {"PUSHBUTTON", {"#3", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, true}},
    {"DEFPUSHBUTTON", {"#3", BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE, true}},
    {"AUTOCHECKBOX", {"#3", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, true}},
    {"AUTORADIOBUTTON", {"#3", BS_AUTORADIOBUTTON | WS_VISIBLE, true}},
    {"LISTBOX", {"#7", WS_TABSTOP | WS_VISIBLE, false}},
    {"ENTRYFIELD", {"#6", WS_TABSTOP | WS_VISIBLE, true}},
    {"COMBOBOX", {"#2", WS_TABSTOP | WS_VISIBLE, true}},
    {"MLE", {"#10", WS_TABSTOP | WS_VISIBLE, true}}};

// ---- The compiler ----------------------------------------------------------------

class Compiler {
 public:
  explicit Compiler(const Options& options) : options_(options) {}

  Compiled run(const std::string& scriptPath) {
    for (const std::string& header : options_.preincludes) {
      auto path = find(header, "");
      if (!path) fail({scriptPath, 0}, "cannot find pre-included header " + header);
      readHeader(*path, 0);
    }
    auto text = readFile(scriptPath);
    if (!text) throw Failure{scriptPath + ": error: cannot read the script"};
    out_.dependencies.insert(out_.dependencies.begin(), scriptPath);
    stack_.push_back(std::make_unique<Lexer>(scriptPath, *text));
    while (peek().kind != Token::End) statement();
    return std::move(out_);
  }

 private:
  // ---- Token stream with includes ----

  Token& peek() {
    if (!peeked_) peeked_ = pull();
    return *peeked_;
  }

  Token next() {
    Token t = peek();
    peeked_.reset();
    return t;
  }

  Token pull() {
    for (;;) {
      if (stack_.empty()) return Token{};
      Token t = stack_.back()->next();
      if (t.kind == Token::End) {
        if (stack_.size() == 1) return t;
        stack_.pop_back();
        continue;
      }
      if (t.kind == Token::Directive) {
        directive(t);
        continue;
      }
      return t;
    }
  }

  void directive(const Token& t) {
    std::string line = trim(stripLineComments(t.text));
    std::size_t sp = line.find_first_of(" \t");
    std::string word = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : trim(line.substr(sp));
    if (word == "include") return include(rest, t.at);
    if (word == "define") return define(rest, t.at, true);
    if (word == "pragma") return;
    fail(t.at, "unknown directive #" + word);
  }

  void include(const std::string& quotedName, const Location& at) {
    if (quotedName.size() < 2 || !((quotedName.front() == '"' && quotedName.back() == '"') || (quotedName.front() == '<' && quotedName.back() == '>')))
      fail(at, "expected #include \"FILE\"");
    std::string name = quotedName.substr(1, quotedName.size() - 2);
    auto path = find(name, quotedName.front() == '"' ? at.file : "");
    if (!path) fail(at, "cannot find include file " + name);
    if (isHeaderName(*path)) return readHeader(*path, 0);
    if (stack_.size() >= kMaxIncludeDepth) fail(at, "includes nested too deeply");
    auto text = readFile(*path);
    if (!text) fail(at, "cannot read " + *path);
    out_.dependencies.push_back(*path);
    stack_.push_back(std::make_unique<Lexer>(*path, *text));
  }

  void define(const std::string& rest, const Location& at, bool fromScript) {
    std::size_t end = 0;
    while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_')) end++;
    std::string name = rest.substr(0, end);
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
      if (fromScript) fail(at, "expected #define NAME VALUE");
      return;
    }
    if (end < rest.size() && rest[end] == '(') {
      if (fromScript) fail(at, "#define with parameters is not supported");
      return;  // a header's function-like macro names no value
    }
    if (kKeywords.count(name)) {
      if (fromScript) fail(at, "'" + name + "' is a keyword");
      return;
    }
    defines_[name] = Define{trim(rest.substr(end)), at};
  }

  // Headers give symbolic values only: their #define lines, and the headers
  // they include that can be found; every other line is C and is skipped.
  void readHeader(const std::string& path, int depth) {
    if (depth > kMaxIncludeDepth || !readHeaders_.insert(path).second) return;
    auto text = readFile(path);
    if (!text) return;
    out_.dependencies.push_back(path);
    std::istringstream in(*text);
    int lineNo = 0;
    bool inComment = false;
    for (std::string line; std::getline(in, line);) {
      lineNo++;
      if (inComment) {
        std::size_t close = line.find("*/");
        if (close == std::string::npos) continue;
        line = line.substr(close + 2);
        inComment = false;
      }
      std::string t = trim(line);
      if (t.empty() || t[0] != '#') {
        std::size_t open = t.rfind("/*");
        if (open != std::string::npos && t.find("*/", open) == std::string::npos) inComment = true;
        continue;
      }
      t = trim(stripLineComments(t.substr(1)));
      Location at{path, lineNo};
      if (t.rfind("define", 0) == 0 && t.size() > 6 && (t[6] == ' ' || t[6] == '\t')) {
        define(trim(t.substr(6)), at, false);
      } else if (t.rfind("include", 0) == 0) {
        std::string quotedName = trim(t.substr(7));
        if (quotedName.size() < 2) continue;
        std::string name = quotedName.substr(1, quotedName.size() - 2);
        if (auto found = find(name, quotedName.front() == '"' ? path : "")) readHeader(*found, depth + 1);
      }
    }
  }

  // A file named by an include or a statement: beside the file that names it,
  // then in the include folders.
  std::optional<std::string> find(const std::string& name, const std::string& from) {
    std::error_code ec;
    if (fs::path(name).is_absolute()) return fs::is_regular_file(name, ec) ? std::optional(name) : std::nullopt;
    std::vector<fs::path> dirs;
    if (!from.empty()) dirs.push_back(fs::path(from).parent_path());
    for (const std::string& d : options_.includeDirs) dirs.push_back(d);
    for (const fs::path& dir : dirs) {
      fs::path p = dir / name;
      if (fs::is_regular_file(p, ec)) return p.string();
    }
    return std::nullopt;
  }

  // ---- Expressions ----

  // Values of the keywords that accelerator entries and menu items take.
  static std::optional<std::int64_t> flagWord(const std::string& word) {
    static const std::map<std::string, std::int64_t> words = {
        {"CHAR", AF_CHAR},         {"VIRTUALKEY", AF_VIRTUALKEY}, {"SCANCODE", AF_SCANCODE},
        {"SHIFT", AF_SHIFT},       {"CONTROL", AF_CONTROL},       {"ALT", AF_ALT}};
    auto it = words.find(word);
    if (it == words.end()) return std::nullopt;
    return it->second;
  }

  template <class Source>
  std::int64_t expression(Source& src) {
    return binary(src, 0);
  }

  static int precedence(const Token& t) {
    if (t.kind != Token::Punct) return -1;
    if (t.text == "|") return 0;
    if (t.text == "&") return 1;
    if (t.text == "<<" || t.text == ">>") return 2;
    if (t.text == "+" || t.text == "-") return 3;
    if (t.text == "*" || t.text == "/") return 4;
    return -1;
  }

  template <class Source>
  std::int64_t binary(Source& src, int minPrecedence) {
    std::int64_t left = unary(src);
    for (;;) {
      int p = precedence(src.peek());
      if (p < minPrecedence) return left;
      Token op = src.next();
      std::int64_t right = binary(src, p + 1);
      if (op.text == "|") left |= right;
      else if (op.text == "&") left &= right;
      else if (op.text == "<<") left = right >= 0 && right < 32 ? left << right : 0;
      else if (op.text == ">>") left = right >= 0 && right < 32 ? left >> right : 0;
      else if (op.text == "+") left += right;
      else if (op.text == "-") left -= right;
      else if (op.text == "*") left *= right;
      else {
        if (right == 0) fail(op.at, "division by zero");
        left /= right;
      }
      if (left > (std::int64_t{1} << 40) || left < -(std::int64_t{1} << 40)) fail(op.at, "value out of range");
    }
  }

  template <class Source>
  std::int64_t unary(Source& src) {
    Token t = src.next();
    if (t.kind == Token::Punct && t.text == "-") return -unary(src);
    if (t.kind == Token::Punct && t.text == "+") return unary(src);
    if (t.kind == Token::Punct && t.text == "~") return ~unary(src) & 0xFFFFFFFF;
    if (t.kind == Token::Number) return t.number;
    if (t.kind == Token::Punct && t.text == "(") {
      std::int64_t v = expression(src);
      Token close = src.next();
      if (close.kind != Token::Punct || close.text != ")") fail(close.at, "expected ')', found " + describe(close));
      return v;
    }
    if (t.kind == Token::Ident) return symbol(t);
    fail(t.at, "expected a number, found " + describe(t));
  }

  // The tokens of a #define's value.
  struct DefineSource {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    Token& peek() { return tokens[std::min(pos, tokens.size() - 1)]; }
    Token next() { return tokens[std::min(pos++, tokens.size() - 1)]; }
  };

  std::int64_t symbol(const Token& name) {
    auto it = defines_.find(name.text);
    if (it == defines_.end()) fail(name.at, "unknown name '" + name.text + "'");
    if (evaluating_.count(name.text) || evaluating_.size() > kMaxDefineDepth)
      fail(name.at, "'" + name.text + "' is defined in terms of itself");
    const Define& d = it->second;
    evaluating_.insert(name.text);
    try {
      Lexer lexer(d.at.file, d.text, d.at.line);
      DefineSource src;
      for (Token t = lexer.next();; t = lexer.next()) {
        src.tokens.push_back(t);
        if (t.kind == Token::End || t.kind == Token::Directive) break;
      }
      std::int64_t v = expression(src);
      if (src.peek().kind != Token::End) throw Failure{};
      evaluating_.erase(name.text);
      return v;
    } catch (const Failure&) {
      evaluating_.erase(name.text);
      fail(name.at, "'" + name.text + "' (defined at " + d.at.text() + ") is not a number");
    }
  }

  // ---- Statements ----

  bool isPunct(const Token& t, const char* p) const { return t.kind == Token::Punct && t.text == p; }
  bool isWord(const Token& t, const char* w) const { return t.kind == Token::Ident && t.text == w; }

  void expectPunct(const char* p) {
    Token t = next();
    if (!isPunct(t, p)) fail(t.at, std::string("expected '") + p + "', found " + describe(t));
  }

  bool skipComma() {
    if (!isPunct(peek(), ",")) return false;
    next();
    return true;
  }

  // The block's opening, for the message when it is never closed.
  Location open() {
    Token t = next();
    if (!isPunct(t, "{") && !isWord(t, "BEGIN")) fail(t.at, "expected '{' or BEGIN, found " + describe(t));
    return t.at;
  }

  bool closing() {
    if (!isPunct(peek(), "}") && !isWord(peek(), "END")) return false;
    next();
    return true;
  }

  // Ends a block's loop at its close; end of file inside a block is an error.
  bool blockGoesOn(const Location& opened) {
    if (closing()) return false;
    if (peek().kind == Token::End) fail(peek().at, "block opened at line " + std::to_string(opened.line) + " not closed");
    return true;
  }

  std::uint16_t word(const char* what, std::int64_t low = 0) {
    Location at = peek().at;
    std::int64_t v = expression(*this);
    if (v < low || v > 0xFFFF) fail(at, std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(low) + " to 65535");
    return static_cast<std::uint16_t>(v);
  }

  std::string text() {
    Token t = next();
    if (t.kind != Token::String) fail(t.at, "expected a string, found " + describe(t));
    std::string s = t.text;
    while (peek().kind == Token::String) s += next().text;
    if (s.size() > 0xFFFF) fail(t.at, "string longer than 65535 bytes");
    return s;
  }

  void add(std::uint32_t type, std::uint32_t id, resfmt::Bytes data, const Location& at, const char* what) {
    auto [it, fresh] = seen_.emplace(std::pair{type, id}, at);
    if (!fresh) fail(at, std::string(what) + " " + std::to_string(id) + " is defined twice (first at " + it->second.text() + ")");
    out_.resources.push_back({type, id, std::move(data)});
  }

  void statement() {
    Token t = next();
    if (t.kind != Token::Ident) fail(t.at, "expected a resource statement, found " + describe(t));
    if (t.text == "STRINGTABLE") return stringTable(RT_STRING, "string", t.at);
    if (t.text == "MESSAGETABLE") return stringTable(RT_MESSAGE, "message", t.at);
    if (t.text == "MENU") return menu(t.at);
    if (t.text == "ACCELTABLE") return accelTable(t.at);
    if (t.text == "HELPTABLE") return helpTable(t.at);
    if (t.text == "HELPSUBTABLE") return helpSubtable(t.at);
    if (t.text == "BITMAP") return picture(RT_BITMAP, "bitmap", t.at);
    if (t.text == "ICON") return picture(RT_POINTER, "icon", t.at);
    if (t.text == "POINTER") return picture(RT_POINTER, "pointer", t.at);
    if (t.text == "RESOURCE") return raw(t.at);
    if (t.text == "DLGTEMPLATE") return dialogTemplate(t.at);
    fail(t.at, "unknown statement '" + t.text + "'");
  }

  void stringTable(std::uint32_t type, const char* what, const Location& at) {
    Location block = open();
    while (blockGoesOn(block)) {
      Location entry = peek().at;
      std::uint16_t id = word(what, 1);
      skipComma();
      add(type, id, [&] {
        std::string s = text();
        return resfmt::Bytes(s.begin(), s.end());
      }(), entry, what);
    }
  }

  void menu(const Location& at) {
    std::uint16_t id = word("menu", 1);
    std::set<std::uint16_t> ids;  // over the whole menu: items are found by id in every submenu
    std::vector<MenuItem> items = menuItems(at, 0, ids);
    add(RT_MENU, id, resfmt::encodeMenu(items), at, "menu");
  }

  std::vector<MenuItem> menuItems(const Location& at, int depth, std::set<std::uint16_t>& ids) {
    if (depth > 8) fail(at, "submenus nested too deeply");
    std::vector<MenuItem> items;
    Location block = open();
    while (blockGoesOn(block)) {
      Token t = next();
      bool submenu = isWord(t, "SUBMENU");
      if (!submenu && !isWord(t, "MENUITEM")) fail(t.at, "expected MENUITEM or SUBMENU, found " + describe(t));
      MenuItem item;
      if (!submenu && isWord(peek(), "SEPARATOR")) {
        next();
        item.style = MIS_SEPARATOR;
        items.push_back(item);
        continue;
      }
      item.text = text();
      expectPunct(",");
      Location idAt = peek().at;
      item.id = word("menu item id");
      item.style = MIS_TEXT | (submenu ? MIS_SUBMENU : 0);
      menuOptions(item);
      if (!ids.insert(item.id).second) fail(idAt, "menu item id " + std::to_string(item.id) + " is used twice in this menu");
      if (submenu) item.submenu = menuItems(t.at, depth + 1, ids);
      items.push_back(std::move(item));
    }
    return items;
  }

  // HELP, CHECKED and DISABLED by name; otherwise a style, then an attribute.
  void menuOptions(MenuItem& item) {
    int positional = 0;
    while (skipComma()) {
      const Token& t = peek();
      if (isWord(t, "HELP")) item.style |= MIS_HELP;
      else if (isWord(t, "CHECKED")) item.attribute |= MIA_CHECKED;
      else if (isWord(t, "DISABLED")) item.attribute |= MIA_DISABLED;
      if (t.kind == Token::Ident && (t.text == "HELP" || t.text == "CHECKED" || t.text == "DISABLED")) {
        next();
        continue;
      }
      Location at = peek().at;
      std::uint16_t v = word("menu item option");
      if (positional == 0) item.style |= v;
      else if (positional == 1) item.attribute |= v;
      else fail(at, "a menu item takes a style and an attribute, no more");
      positional++;
    }
  }

  void accelTable(const Location& at) {
    std::uint16_t id = word("accelerator table", 1);
    std::vector<AccelEntry> entries;
    Location block = open();
    while (blockGoesOn(block)) {
      Location entryAt = peek().at;
      AccelEntry e;
      bool fromString = peek().kind == Token::String;
      if (fromString) {
        std::string s = text();
        if (s.size() != 1) fail(entryAt, "a character key is one character");
        e.key = static_cast<unsigned char>(s[0]);
      } else {
        e.key = word("key");
      }
      expectPunct(",");
      e.cmd = word("command");
      while (skipComma()) {
        Token& t = peek();
        if (t.kind == Token::Ident && flagWord(t.text)) {
          e.fs |= static_cast<std::uint16_t>(*flagWord(next().text));
          continue;
        }
        e.fs |= word("accelerator flag");
      }
      int kinds = !!(e.fs & AF_CHAR) + !!(e.fs & AF_VIRTUALKEY) + !!(e.fs & AF_SCANCODE);
      if (kinds == 0 && fromString) e.fs |= AF_CHAR;
      else if (kinds == 0) fail(entryAt, "say whether the key is a CHAR, a VIRTUALKEY or a SCANCODE");
      if (kinds > 1) fail(entryAt, "a key is one of CHAR, VIRTUALKEY and SCANCODE");
      if (fromString && !(e.fs & AF_CHAR)) fail(entryAt, "a key given as a character must be a CHAR");
      for (const AccelEntry& other : entries)
        if (other.key == e.key && other.fs == e.fs) fail(entryAt, "the same key is listed twice in this table");
      entries.push_back(e);
    }
    add(RT_ACCELTABLE, id, resfmt::encodeAccelTable(entries), at, "accelerator table");
  }

  void helpTable(const Location& at) {
    std::uint16_t id = word("help table", 1);
    std::vector<HelpTableEntry> rows;
    Location block = open();
    while (blockGoesOn(block)) {
      Token t = next();
      if (!isWord(t, "HELPITEM")) fail(t.at, "expected HELPITEM, found " + describe(t));
      HelpTableEntry row;
      row.window = word("window id", 1);  // a zero window would end the table
      expectPunct(",");
      row.subtable = word("help subtable id", 1);
      expectPunct(",");
      row.extendedPanel = word("extended help panel");
      for (const HelpTableEntry& other : rows)
        if (other.window == row.window) fail(t.at, "window " + std::to_string(row.window) + " is listed twice");
      rows.push_back(row);
    }
    add(RT_HELPTABLE, id, resfmt::encodeHelpTable(rows), at, "help table");
  }

  void helpSubtable(const Location& at) {
    std::uint16_t id = word("help subtable", 1);
    std::vector<HelpSubtableEntry> items;
    Location block = open();
    while (blockGoesOn(block)) {
      Token t = next();
      if (!isWord(t, "HELPSUBITEM")) fail(t.at, "expected HELPSUBITEM, found " + describe(t));
      HelpSubtableEntry item;
      item.item = word("item id", 1);  // a zero item would end the subtable
      expectPunct(",");
      item.panel = word("help panel");
      for (const HelpSubtableEntry& other : items)
        if (other.item == item.item) fail(t.at, "item " + std::to_string(item.item) + " is listed twice");
      items.push_back(item);
    }
    add(RT_HELPSUBTABLE, id, resfmt::encodeHelpSubtable(items), at, "help subtable");
  }

  std::string fileOperand(const Location& at, std::string& path) {
    Token t = next();
    if (t.kind != Token::String) fail(t.at, "expected a file name in quotes, found " + describe(t));
    auto found = find(t.text, t.at.file);
    if (!found) fail(t.at, "cannot find " + t.text);
    auto bytes = readFile(*found);
    if (!bytes) fail(t.at, "cannot read " + *found);
    out_.dependencies.push_back(*found);
    path = *found;
    return *bytes;
  }

  void picture(std::uint32_t type, const char* what, const Location& at) {
    std::uint16_t id = word(what, 1);
    std::string path;
    std::string content = fileOperand(at, path);
    auto parsed = parseTextImage(content);
    if (auto* e = std::get_if<TextImageError>(&parsed)) fail({path, e->line}, e->message);
    auto& images = std::get<std::vector<Image>>(parsed);
    if (type == RT_BITMAP) {
      if (images.size() != 1) fail(at, "a bitmap holds one image; " + path + " has " + std::to_string(images.size()));
      if (!images[0].mask.empty()) fail(at, "a bitmap has no transparent colour; " + path + " declares one");
    }
    add(type, id, resfmt::encodeImages(images), at, what);
  }

  // DLGTEMPLATE id { DIALOG "title", id, x, y, cx, cy, style, FCF_flags
  //   [PRESPARAMS PP_FONTNAMESIZE, "8.Helv"] { controls } }, each control
  // CONTROL "text", id, x, y, cx, cy, class, style [PRESPARAMS ...] or a
  // short form (LTEXT "text", id, x, y, cx, cy [, style]; ICON 301, id, ...).
  void dialogTemplate(const Location& at) {
    std::uint16_t id = word("dialog template", 1);
    DialogTemplate d;
    Location block = open();
    Token t = next();
    if (!isWord(t, "DIALOG")) fail(t.at, "expected DIALOG, found " + describe(t));
    d.frame.cls = "#1";
    d.frame.text = text();
    expectPunct(",");
    d.frame.id = itemId();
    geometry(d.frame);
    expectPunct(",");
    d.frame.style = style();
    if (skipComma()) d.frameFlags = style();
    presParams(d.frame);
    Location controls = open();
    std::set<std::uint16_t> ids;
    while (blockGoesOn(controls)) {
      Location itemAt = peek().at;
      DialogItem item = control();
      if (item.id != 0xFFFF && !ids.insert(item.id).second)
        fail(itemAt, "control id " + std::to_string(item.id) + " is used twice in this dialog");
      d.controls.push_back(std::move(item));
    }
    if (!closing()) fail(peek().at, "expected the end of dialog template " + std::to_string(id) + ", found " + describe(peek()));
    (void)block;
    add(RT_DIALOG, id, resfmt::encodeDialog(d), at, "dialog template");
  }

  DialogItem control() {
    Token t = next();
    DialogItem item;
    if (isWord(t, "CONTROL")) {
      item.text = text();
      expectPunct(",");
      item.id = itemId();
      geometry(item);
      expectPunct(",");
      item.cls = controlClass();
      expectPunct(",");
      item.style = style();
      presParams(item);
      return item;
    }
    auto form = t.kind == Token::Ident ? kShorthands.find(t.text) : kShorthands.end();
    if (form == kShorthands.end()) fail(t.at, "expected CONTROL or a control statement, found " + describe(t));
    item.cls = form->second.cls;
    item.style = form->second.style;
    if (form->second.hasText) {
      item.text = text();
      expectPunct(",");
    } else if (t.text == "ICON") {
      item.text = "#" + std::to_string(word("icon id", 1));  // the picture, named by id
      expectPunct(",");
    }
    item.id = itemId();
    geometry(item);
    if (skipComma()) item.style |= style();
    presParams(item);
    return item;
  }

  // -1 (or 0xFFFF) for a control that is never asked for by id.
  std::uint16_t itemId() {
    Location at = peek().at;
    std::int64_t v = expression(*this);
    if (v == -1) return 0xFFFF;
    if (v < 0 || v > 0xFFFF) fail(at, "control id " + std::to_string(v) + " is outside -1 to 65535");
    return static_cast<std::uint16_t>(v);
  }

  void geometry(DialogItem& item) {
    for (std::int16_t* v : {&item.x, &item.y, &item.cx, &item.cy}) {
      expectPunct(",");
      Location at = peek().at;
      std::int64_t n = expression(*this);
      if (n < -32768 || n > 32767) fail(at, "position or size " + std::to_string(n) + " is outside -32768 to 32767");
      if (n < 0 && (v == &item.cx || v == &item.cy)) fail(at, "a control's size cannot be negative");
      *v = static_cast<std::int16_t>(n);
    }
  }

  std::uint32_t style() {
    Location at = peek().at;
    std::int64_t v = expression(*this);
    if (v < 0 || v > 0xFFFFFFFFll) fail(at, "style " + std::to_string(v) + " is outside 32 bits");
    return static_cast<std::uint32_t>(v);
  }

  std::string controlClass() {
    Token t = next();
    if (t.kind == Token::String) {
      if (t.text.empty()) fail(t.at, "a control class has a name");
      return t.text;
    }
    if (t.kind == Token::Ident) {
      auto it = kClassNames.find(t.text);
      if (it != kClassNames.end()) return it->second;
    }
    fail(t.at, "expected a control class (WC_BUTTON, ... or a class name in quotes), found " + describe(t));
  }

  void presParams(DialogItem& item) {
    while (isWord(peek(), "PRESPARAMS")) {
      Token t = next();
      Location at = peek().at;
      std::int64_t id = expression(*this);
      expectPunct(",");
      std::string value = text();
      if (id != PP_FONTNAMESIZE) fail(at, "only PP_FONTNAMESIZE can be given in a template");
      if (value.find('.') == std::string::npos) fail(t.at, "a font is given as size.face (\"8.Helv\")");
      item.font = value;
    }
  }

  void raw(const Location& at) {
    std::uint16_t type = word("resource type", 1);
    expectPunct(",");
    std::uint16_t id = word("resource id", 1);
    std::string path;
    std::string content = fileOperand(at, path);
    add(type, id, resfmt::Bytes(content.begin(), content.end()), at, "resource");
  }

  const Options& options_;
  Compiled out_;
  std::vector<std::unique_ptr<Lexer>> stack_;
  std::optional<Token> peeked_;
  std::map<std::string, Define> defines_;
  std::set<std::string> evaluating_;
  std::set<std::string> readHeaders_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Location> seen_;
};

}  // namespace

Result<Compiled> compileScript(const std::string& scriptPath, const Options& options) {
  try {
    Compiler compiler(options);
    return compiler.run(scriptPath);
  } catch (const Failure& f) {
    return Error{f.message};
  }
}

std::string generateSource(const resfmt::Bytes& chunk, const std::string& scriptName) {
  std::ostringstream out;
  out << "// The resources of " << scriptName << ", built by velmar-rc. Do not edit.\n"
      << "__attribute__((section(\"" << resfmt::kSectionName << "\"), used, aligned(8)))\n"
      << "static const unsigned char velmarResources[" << chunk.size() << "] = {";
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < chunk.size(); i++) {
    if (i % 24 == 0) out << "\n ";
    out << " 0x" << hex[chunk[i] >> 4] << hex[chunk[i] & 15] << ',';
  }
  out << "\n};\n";
  return out.str();
}

}  // namespace velmar::rc
