/*
 * Packs a file into a naming frame followed by one zstd frame, and unpacks it again, over stdio
 * streams that the caller opens and closes. readHeader takes exactly the naming frame and leaves
 * the stream at the compressed one, so unpackBody must come next on the same stream, with the
 * header just read. The size in that header is the measure unpackBody holds the content to. The
 * plain-name rule is applied both when packing and when reading. After a failure the output may
 * hold part of the data, and it is up to the caller to discard it.
 */
#include "unpack/PackedFile.h"

#include <zstd.h>

#include <memory>
#include <vector>

namespace velmar::unpack {

namespace {

// Skippable frames carry a magic number from 0x184D2A50 to 0x184D2A5F; ours
// is the last, and its payload starts with a tag of its own.
constexpr std::uint32_t kSkippableMagic = 0x184D2A5F;
// Four characters without a closing NUL, so each use has to pass the length.
constexpr char kTag[4] = {'Z', 'R', 'V', 'P'};
constexpr std::uint8_t kVersion = 1;
// The level is not recorded in the naming frame, and unpackBody does not need it.
constexpr int kLevel = 19;

// As the deleter of a unique_ptr this frees the context on each of the early returns in pack.
struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Lowest byte first, by shifts, so the result does not depend on the host's byte order: 19 in 4
// bytes becomes 13 00 00 00 in hexadecimal.
void putLe(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t getLe(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  // Widened before the shift: a plain byte would be promoted to int, too narrow for the shifts of
  // up to 56 bits that an 8-byte value needs.
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

bool writeAll(std::FILE* out, const void* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, out) == size;
}

velmar::Error zstdError(std::string_view what, std::size_t code) {
  return velmar::Error{std::string(what) + ": " + ZSTD_getErrorName(code)};
}

}  // namespace

// Device names pass this check; UNPACK tests for them separately. The length limit also lets the
// name's length fit the single byte the header has for it.
bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPackedName || name == "." || name == "..") return false;
  for (char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // refused as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '\\' || c == '/' || c == ':' || c == '"' || c == '*' || c == '?' || c == '<' ||
        c == '>' || c == '|')
      return false;
  }
  return true;
}

// Different names can give the same result, as A.EXE and A.EXF both give A.EX_, so whoever puts
// files into one folder has to check for that.
std::string packedName(std::string_view name) {
  std::string out(name);
  const auto dot = out.rfind('.');
  if (dot == std::string::npos) return out + "._";
  // The dot is the last character here: overwriting it would turn "X." into "X_" instead of "X._".
  if (dot + 1 == out.size()) return out + "_";
  out.back() = '_';
  return out;
}

velmar::Result<void> pack(std::FILE* in, std::string_view name, std::FILE* out) {
  if (!isPlainFileName(name)) return velmar::Error{"not a plain file name: \"" + std::string(name) + "\""};
  // The content size goes into both frames, so the input is read first.
  std::string content;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    content.append(chunk.data(), got);
    // A short read means the end or an error, which ferror tells apart below. A file of exactly
    // 65536 bytes takes a second read that returns 0.
    if (got < chunk.size()) break;
  }
  if (std::ferror(in)) return velmar::Error{"cannot read the file to pack"};

  std::string payload(kTag, sizeof kTag);
  payload.push_back(static_cast<char>(kVersion));
  payload.push_back(static_cast<char>(name.size()));
  payload.append(name);
  putLe(payload, content.size(), 8);
  std::string frame;
  putLe(frame, kSkippableMagic, 4);
  putLe(frame, payload.size(), 4);
  frame += payload;
  if (!writeAll(out, frame.data(), frame.size())) return velmar::Error{"cannot write the packed file"};

  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return velmar::Error{"out of memory"};
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
  // The bound covers content that does not shrink, so compression cannot fail for lack of room.
  std::vector<char> packed(ZSTD_compressBound(content.size()));
  const std::size_t n = ZSTD_compress2(cctx.get(), packed.data(), packed.size(), content.data(), content.size());
  if (ZSTD_isError(n)) return zstdError("cannot compress", n);
  // stdio may hold the last bytes back, so a full disk can show up only at the flush.
  if (!writeAll(out, packed.data(), n) || std::fflush(out) != 0) return velmar::Error{"cannot write the packed file"};
  return {};
}

velmar::Result<PackedHeader> readHeader(std::FILE* in) {
  unsigned char head[8];
  if (std::fread(head, 1, sizeof head, in) != sizeof head) return velmar::Error{"too short for a packed file"};
  if (getLe(head, 4) != kSkippableMagic) return velmar::Error{"not a packed file"};
  // The payload may be 15 to 269 bytes. Checking this before the allocation keeps a damaged length
  // from asking for up to 4 GB, and makes the fixed offsets 4 and 5 valid.
  const std::uint64_t size = getLe(head + 4, 4);
  // Tag, version, name length, at least one character of name, 8 bytes of size.
  if (size < 4 + 1 + 1 + 1 + 8 || size > 4 + 1 + 1 + kMaxPackedName + 8)
    return velmar::Error{"the packed file's header is damaged"};
  std::vector<unsigned char> payload(size);
  if (std::fread(payload.data(), 1, payload.size(), in) != payload.size())
    return velmar::Error{"the packed file's header is cut short"};
  if (std::string_view(reinterpret_cast<const char*>(payload.data()), 4) != std::string_view(kTag, 4))
    return velmar::Error{"not a packed file"};
  if (payload[4] != kVersion) return velmar::Error{"packed by a newer version"};
  const std::size_t nameLength = payload[5];
  // The name length and the frame length must agree, or the reads below could run past the
  // payload. For A.TXT: 6 + 5 + 8 = 19.
  if (6 + nameLength + 8 != payload.size()) return velmar::Error{"the packed file's header is damaged"};
  PackedHeader header;
  header.name.assign(reinterpret_cast<const char*>(payload.data() + 6), nameLength);
  header.size = getLe(payload.data() + 6 + nameLength, 8);
  // The name becomes a file in the target folder: it must not reach elsewhere.
  if (!isPlainFileName(header.name)) return velmar::Error{"the packed file names no plain file"};
  return header;
}

UnpackError unpackBody(std::FILE* in, const PackedHeader& header, std::FILE* out, std::uint64_t room) {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  // Blamed on the output side, so that the caller does not report a good diskette as damaged.
  if (!dctx) return {UnpackFault::Output, "out of memory"};
  std::vector<char> inBuf(ZSTD_DStreamInSize());
  std::vector<char> outBuf(ZSTD_DStreamOutSize());
  std::uint64_t written = 0;
  bool frameDone = false;
  for (;;) {
    const std::size_t got = std::fread(inBuf.data(), 1, inBuf.size(), in);
    if (got == 0) break;
    // Reached when the frame ended exactly at the end of the previous chunk; the check below finds
    // extra bytes within the same chunk.
    if (frameDone) return {UnpackFault::Input, "data follows the end of the packed file"};
    ZSTD_inBuffer input{inBuf.data(), got, 0};
    for (;;) {
      if (frameDone) {
        if (input.pos < input.size) return {UnpackFault::Input, "data follows the end of the packed file"};
        break;
      }
      ZSTD_outBuffer output{outBuf.data(), outBuf.size(), 0};
      const std::size_t rc = ZSTD_decompressStream(dctx.get(), &output, &input);
      if (ZSTD_isError(rc)) return {UnpackFault::Input, std::string("damaged: ") + ZSTD_getErrorName(rc)};
      // Both limits are tested before the write, so `out` is not given a block that exceeds them.
      // Room comes first: content over both limits counts as an output error.
      written += output.pos;
      if (written > room) return {UnpackFault::Output, "does not fit on the drive"};
      if (written > header.size) return {UnpackFault::Input, "damaged: longer than its header says"};
      if (!writeAll(out, outBuf.data(), output.pos)) return {UnpackFault::Output, "cannot write the file"};
      // zstd returns 0 once the frame is fully decoded and flushed, with its checksum verified.
      // Otherwise a full output buffer means more may be waiting inside the decoder, so the loop
      // goes round again even with no input left.
      if (rc == 0) {
        frameDone = true;
        continue;
      }
      // Everything taken and nothing more to flush: the frame needs more input.
      if (input.pos == input.size && output.pos < output.size) break;
    }
  }
  // A failed read also ends the loop, so it is ruled out before the file is called cut short.
  if (std::ferror(in)) return {UnpackFault::Input, "cannot read the packed file"};
  if (!frameDone) return {UnpackFault::Input, "the packed file is cut short"};
  if (written != header.size) return {UnpackFault::Input, "damaged: shorter than its header says"};
  if (std::fflush(out) != 0) return {UnpackFault::Output, "cannot write the file"};
  return {};
}

}  // namespace velmar::unpack
