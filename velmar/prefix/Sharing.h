// Who has a file of the machine open, for what, and denying what. Kept by
// the host kernel as open-file-description locks on four bytes far beyond
// any data, so it holds across every process of the machine (the programs'
// file calls, and UNPACK.EXE, which replaces files without them) and ends
// with the handle.
#pragma once

namespace velmar::prefix {

struct ShareRequest {
  bool reads = false, writes = false;
  bool denyRead = false, denyWrite = false;
};

// Takes the sharing of one new handle on `fd` (a descriptor of its own):
// false when a handle already open denies what it asks, or it denies what
// one already open does.
bool takeShare(int fd, const ShareRequest& request);

// Whether any handle of any process has the file open.
bool openAnywhere(int fd);

}  // namespace velmar::prefix
