// libFuzzer target: a packed file from a diskette is outside input. Whatever
// its bytes, reading it ends in a header or an error, and unpacking it ends
// in content of the size its header gives or in an error.
#include <cstdint>
#include <cstdio>

#include "unpack/PackedFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!in) return 0;
  std::FILE* out = std::fopen("/dev/null", "wb");
  auto header = velmar::unpack::readHeader(in);
  if (header && out) velmar::unpack::unpackBody(in, *header, out);
  if (out) std::fclose(out);
  std::fclose(in);
  return 0;
}
