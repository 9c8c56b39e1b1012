/*
 * Records each use of a file as a shared lock on the marker byte for that use, and finds conflicts
 * by asking whether an exclusive lock on a marker byte would be refused.
 */
#include "prefix/Sharing.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <initializer_list>

namespace velmar::prefix {

namespace {

constexpr off_t kShareBase = 0x7FFFFFFFFFFF0000;
enum ShareMarker { kReading, kWriting, kDenyingRead, kDenyingWrite };

// Asks without locking: the kernel sets l_type to F_UNLCK when nothing is in the way. Locks of the
// same open file description do not count, so fd needs its own open.
bool heldByAnyone(int fd, ShareMarker marker) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + marker;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// A read lock lets several handles hold one marker together, but the kernel grants it only on a
// descriptor open for reading.
bool hold(int fd, ShareMarker marker) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + marker;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

bool openAnywhere(int fd) {
  for (ShareMarker m : {kReading, kWriting, kDenyingRead, kDenyingWrite})
    if (heldByAnyone(fd, m)) return true;
  return false;
}

bool takeShare(int fd, const ShareRequest& r) {
  // One opener at a time looks and takes, so two cannot both pass.
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  const bool conflict = (r.reads && heldByAnyone(fd, kDenyingRead)) || (r.writes && heldByAnyone(fd, kDenyingWrite)) ||
                        (r.denyRead && heldByAnyone(fd, kReading)) || (r.denyWrite && heldByAnyone(fd, kWriting));
  bool taken = !conflict;
  if (taken && r.reads) taken = hold(fd, kReading);
  if (taken && r.writes) taken = hold(fd, kWriting);
  if (taken && r.denyRead) taken = hold(fd, kDenyingRead);
  if (taken && r.denyWrite) taken = hold(fd, kDenyingWrite);
  ::flock(fd, LOCK_UN);
  return taken;
}

}  // namespace velmar::prefix
