// Encoding of protocol records: little-endian integers, length-prefixed
// strings, byte blocks and vectors. Decoding is bounds-checked: a record that
// runs past its frame, or a length beyond its limit, fails the whole frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace velmar::protocol {

inline constexpr std::uint32_t kMaxFrame = 1u << 20;      // whole frame, header included
inline constexpr std::uint32_t kMaxString = 64u * 1024u;   // one text field
inline constexpr std::uint32_t kMaxElements = 65536;       // one vector field

using Bytes = std::vector<std::uint8_t>;

class Writer {
 public:
  void put(std::uint8_t v) { buf_.push_back(v); }
  void put(std::uint16_t v) { putRaw(v); }
  void put(std::uint32_t v) { putRaw(v); }
  void put(std::int32_t v) { putRaw(static_cast<std::uint32_t>(v)); }
  void put(std::uint64_t v) { putRaw(v); }
  void put(const std::string& s) { putBlock(s.data(), s.size()); }
  void put(const Bytes& b) { putBlock(b.data(), b.size()); }

  template <class T>
  void put(const std::vector<T>& items) {
    put(static_cast<std::uint32_t>(items.size()));
    for (const T& item : items) put(item);
  }

  template <class T>
    requires requires(const T& t) { t.tie(); }
  void put(const T& record) {
    std::apply([&](const auto&... field) { (put(field), ...); }, record.tie());
  }

  std::vector<std::uint8_t>& buffer() { return buf_; }

 private:
  template <class T>
  void putRaw(T v) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));  // the desktop runs on one little-endian host
    buf_.insert(buf_.end(), raw, raw + sizeof(T));
  }
  void putBlock(const void* data, std::size_t size) {
    put(static_cast<std::uint32_t>(size));
    auto p = static_cast<const std::uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + size);
  }

  std::vector<std::uint8_t> buf_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == data_.size(); }

  void get(std::uint8_t& v) { getRaw(v); }
  void get(std::uint16_t& v) { getRaw(v); }
  void get(std::uint32_t& v) { getRaw(v); }
  void get(std::int32_t& v) {
    std::uint32_t u = 0;
    getRaw(u);
    v = static_cast<std::int32_t>(u);
  }
  void get(std::uint64_t& v) { getRaw(v); }
  void get(std::string& s) {
    std::uint32_t n = 0;
    getRaw(n);
    if (!take(n, kMaxString)) return;
    s.assign(reinterpret_cast<const char*>(data_.data() + pos_ - n), n);
  }
  void get(Bytes& b) {
    std::uint32_t n = 0;
    getRaw(n);
    if (!take(n, kMaxFrame)) return;
    b.assign(data_.data() + pos_ - n, data_.data() + pos_);
  }

  template <class T>
  void get(std::vector<T>& items) {
    std::uint32_t n = 0;
    getRaw(n);
    if (!ok_ || n > kMaxElements || n > data_.size() - pos_) {
      ok_ = false;  // every element takes at least one byte
      return;
    }
    items.clear();
    items.resize(n);
    for (T& item : items) {
      get(item);
      if (!ok_) return;
    }
  }

  template <class T>
    requires requires(T& t) { t.tie(); }
  void get(T& record) {
    std::apply([&](auto&... field) { (get(field), ...); }, record.tie());
  }

 private:
  template <class T>
  void getRaw(T& v) {
    if (!ok_ || data_.size() - pos_ < sizeof(T)) {
      ok_ = false;
      v = T{};
      return;
    }
    std::memcpy(&v, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
  }
  bool take(std::uint32_t n, std::uint32_t limit) {
    if (!ok_ || n > limit || n > data_.size() - pos_) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Decodes one record that must fill `payload` exactly.
template <class T>
bool decode(std::span<const std::uint8_t> payload, T& out) {
  Reader r(payload);
  r.get(out);
  return r.ok() && r.atEnd();
}

}  // namespace velmar::protocol

// Lists a record's fields, in wire order, for the encoder and the decoder.
#define VELMAR_FIELDS(...)                                     \
  auto tie() { return std::tie(__VA_ARGS__); }                 \
  auto tie() const { return std::tie(__VA_ARGS__); }
#define VELMAR_NO_FIELDS() \
  auto tie() { return std::tie(); } \
  auto tie() const { return std::tie(); }
