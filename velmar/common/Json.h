// A small JSON writer for the `velmar` command's output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

// Builds one JSON text. Members and elements are separated automatically;
// the caller only opens and closes objects and arrays in the right order.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(std::uint32_t number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(bool flag);
  JsonWriter& null();

  template <class T>
  JsonWriter& member(std::string_view name, T v) {
    key(name);
    return value(v);
  }

  const std::string& str() const { return out_; }

 private:
  void separate();

  std::string out_;
  bool needComma_ = false;
};

// Escapes text for a JSON string; bytes above 0x7F are written as \u00XX so
// that titles in the desktop's 8-bit code page stay readable and valid.
std::string jsonEscape(std::string_view text);

}  // namespace velmar
