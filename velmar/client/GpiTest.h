// Pictures a test program gives the client library in place of resources
// its module does not carry: the loaders fall back to these.
#pragma once

#include "client/Resources.h"

namespace velmar::client::gpi {

void setTestBitmap(HMODULE hmod, ULONG id, const res::Image& image);
void setTestPointer(HMODULE hmod, ULONG id, const res::Image& image);

}  // namespace velmar::client::gpi
