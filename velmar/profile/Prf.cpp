// The profile calls of the Velmar programming interface.
#include "velmar/prf.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "profile/Profiles.h"

namespace velmar::profile {
namespace {

// Profile files opened by this process, by handle. The anchor block is not
// needed: the calls work before a program has one.
class OpenProfiles {
 public:
  // Handles start at 0x1001, and after a wrap at 0x1000. One that is still open is skipped, so a
  // wrap cannot give two files the same handle. Values from 0xFFFFFF00 up are not handed out.
  HINI add(std::shared_ptr<ProfileFile> file) {
    std::lock_guard lock(mutex_);
    do {
      if (++next_ >= 0xFFFFFF00u) next_ = kFirstHandle;
    } while (files_.count(next_));
    files_.emplace(next_, std::move(file));
    return next_;
  }
  bool remove(HINI hini) {
    std::lock_guard lock(mutex_);
    return files_.erase(hini) > 0;
  }
  // Returns a shared pointer, so the file stays alive for a call in progress when another thread
  // closes its handle.
  std::shared_ptr<ProfileFile> find(HINI hini) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(hini);
    return it == files_.end() ? nullptr : it->second;
  }

 private:
  static constexpr HINI kFirstHandle = 0x1000;
  std::mutex mutex_;
  std::map<HINI, std::shared_ptr<ProfileFile>> files_;
  HINI next_ = kFirstHandle;
};

OpenProfiles& openProfiles() {
  static OpenProfiles profiles;
  return profiles;
}

// Gives nullopt for a handle that is not open, and for a predefined handle when there is no
// current machine. An opened file stands alone in its view, needs no machine and gets no records
// from the settings; the user profile asked for by itself gets none either. HINI_PROFILE lists the
// user file before the system file.
std::optional<ProfileView> viewOf(HINI hini) {
  if (hini != HINI_PROFILE && hini != HINI_USERPROFILE && hini != HINI_SYSTEMPROFILE) {
    auto file = openProfiles().find(hini);
    if (!file) return std::nullopt;
    return ProfileView({file}, file);
  }
  auto machine = currentMachine();
  if (!machine) return std::nullopt;
  const auto& m = **machine;
  const auto fallback = settingsRecords(m.prefix.settings());
  if (hini == HINI_USERPROFILE) return ProfileView({m.user}, m.user);
  if (hini == HINI_SYSTEMPROFILE) return ProfileView({m.system}, m.system, fallback);
  return ProfileView({m.user, m.system}, m.user, fallback);
}

bool validName(PCSZ name) { return name && *name; }

// What a query names: one record, the keys of an application, or the
// applications.
std::optional<std::string> query(HINI hini, PCSZ app, PCSZ key) {
  auto view = viewOf(hini);
  if (!view) return std::nullopt;
  // A null name asks for a list, while an empty one is an error. With a null application the key
  // is ignored.
  if (!app) {
    auto names = view->applications();
    return names ? std::optional(nameList(*names)) : std::nullopt;
  }
  if (!*app) return std::nullopt;
  if (!key) {
    auto names = view->keys(app);
    return names ? std::optional(nameList(*names)) : std::nullopt;
  }
  if (!*key) return std::nullopt;
  return view->record(app, key);
}

// Decimal text as the C library reads it: spaces, a sign, digits; anything
// after the digits ends the number, and text without digits reads as 0.
LONG decimalValue(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // The cap at 2^32 keeps value * 10 from overflowing on a long run of digits, yet lies outside
    // a 32-bit LONG, so the clamp below still yields the limit: "99999999999" then reads as
    // 2147483647.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 32);
  }
  if (negative) value = -value;
  return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                    std::numeric_limits<LONG>::max()));
}

// Null means removal: a null key removes the whole application, whatever data holds, and null data
// removes the one key, so the key has to be tested first. An empty key is refused rather than
// taken for a null one.
BOOL writeRecord(HINI hini, PCSZ app, PCSZ key, const char* data, std::size_t size) {
  if (!validName(app) || (key && !*key)) return FALSE;
  auto view = viewOf(hini);
  if (!view) return FALSE;
  ProfileFile& file = view->writeTarget();
  velmar::Result<void> done = !key    ? file.removeApplication(app)
                              : !data ? file.removeKey(app, key)
                                      : file.write(app, key, std::string_view(data, size));
  return done ? TRUE : FALSE;
}

}  // namespace
}  // namespace velmar::profile

using namespace velmar::profile;

extern "C" {

HINI APIENTRY PrfOpenProfile(HAB hab, PCSZ pszFileName) {
  if (!pszFileName || !*pszFileName) return NULLHANDLE;
  auto machine = currentMachine();
  if (!machine) return NULLHANDLE;
  auto host = (*machine)->prefix.hostPath(pszFileName);
  if (!host) return NULLHANDLE;
  // The file itself is made by the first write; its folder must be there.
  struct stat st {};
  // A failing stat is no error here, since the file may not exist yet; an existing folder is
  // refused.
  if (::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return NULLHANDLE;
  if (::stat(host->parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return NULLHANDLE;
  // Opening the same name twice gives two handles, with a ProfileFile each.
  return openProfiles().add(std::make_shared<ProfileFile>(*host));
}

BOOL APIENTRY PrfCloseProfile(HINI hini) { return openProfiles().remove(hini) ? TRUE : FALSE; }

BOOL APIENTRY PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferLength) {
  if (!pulBufferLength) return FALSE;
  if (*pulBufferLength > 0 && !pBuffer) return FALSE;
  auto data = query(hini, pszApp, pszKey);
  if (!data) return FALSE;
  // A record longer than the buffer is cut and the call still returns TRUE: 10 bytes into a buffer
  // of 4 give 4 bytes and a length of 4. PrfQueryProfileSize tells the full length beforehand.
  const ULONG n = static_cast<ULONG>(std::min<std::size_t>(*pulBufferLength, data->size()));
  // With a length of 0 pBuffer may be null, and memcpy must not be given a null pointer.
  if (n > 0) std::memcpy(pBuffer, data->data(), n);
  *pulBufferLength = n;
  return TRUE;
}

BOOL APIENTRY PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
  if (!pulReqLen) return FALSE;
  auto data = query(hini, pszApp, pszKey);
  if (!data) return FALSE;
  *pulReqLen = static_cast<ULONG>(data->size());
  return TRUE;
}

ULONG APIENTRY PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                                     ULONG cchBufferMax) {
  if (!pBuffer || cchBufferMax == 0) return 0;
  char* out = static_cast<char*>(pBuffer);
  auto data = query(hini, pszApp, pszKey);
  // The default applies to a single record only; a name list that cannot be had returns 0.
  if (pszApp && pszKey) {
    // A string record ends at its NUL; text after it is not part of the string.
    std::string_view text;
    if (data) {
      text = *data;
      text = text.substr(0, text.find('\0'));
    } else if (pszDefault) {
      text = pszDefault;
    } else {
      return 0;
    }
    // One byte is kept for the NUL, which the result counts: "hello" into 4 bytes stores "hel" and
    // returns 4.
    const std::size_t n = std::min<std::size_t>(text.size(), cchBufferMax - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<ULONG>(n + 1);
  }
  // A name list: as many bytes as fit, still ending in NUL.
  if (!data) return 0;
  const std::size_t n = std::min<std::size_t>(data->size(), cchBufferMax);
  std::memcpy(out, data->data(), n);
  out[n - 1] = '\0';
  return static_cast<ULONG>(n);
}

LONG APIENTRY PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault) {
  // A null name must not get through to query, which would return a name list to be read as a
  // number. sDefault stands in for a missing record; a record without digits gives 0.
  if (!validName(pszApp) || !validName(pszKey)) return sDefault;
  auto data = query(hini, pszApp, pszKey);
  if (!data) return sDefault;
  return decimalValue(*data);
}

BOOL APIENTRY PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pData, ULONG cchDataLen) {
  return writeRecord(hini, pszApp, pszKey, static_cast<const char*>(pData), cchDataLen);
}

// A null pszData removes the key, while "" writes a record of one byte, the NUL.
BOOL APIENTRY PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
  // The string is kept with its NUL, as programs read it back.
  return writeRecord(hini, pszApp, pszKey, pszData, pszData ? std::strlen(pszData) + 1 : 0);
}

BOOL APIENTRY PrfWriteProfileDataSet(HINI hini, PCSZ pszApp, const PRFRECORD* aRecords, ULONG cRecords) {
  if (!validName(pszApp) || (cRecords > 0 && !aRecords)) return FALSE;
  std::vector<ProfileFile::Record> records;
  records.reserve(cRecords);
  for (ULONG i = 0; i < cRecords; i++) {
    // All records are checked before the write, so a bad one leaves the profile as it was. Null
    // data with a length of 0 is an empty record here, not a removal as in writeRecord.
    if (!validName(aRecords[i].pszKey) || (aRecords[i].cbData > 0 && !aRecords[i].pData)) return FALSE;
    records.push_back({aRecords[i].pszKey,
                       std::string_view(static_cast<const char*>(aRecords[i].pData), aRecords[i].cbData)});
  }
  auto view = viewOf(hini);
  if (!view) return FALSE;
  return view->writeTarget().writeSet(pszApp, records) ? TRUE : FALSE;
}

}  // extern "C"
