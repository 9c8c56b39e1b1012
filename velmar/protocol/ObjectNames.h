// How a person names one of the shell's objects: by its object id, else by
// its title (the first in creation order), without regard to case. The
// desktop and `velmar open` take a name the same way.
#pragma once

#include <cctype>
#include <string_view>
#include <vector>

#include "protocol/Protocol.h"

namespace velmar::protocol {

inline bool sameObjectName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

inline const ObjectInfo* findObjectByName(const std::vector<ObjectInfo>& objects, std::string_view name) {
  for (const ObjectInfo& o : objects)
    if (!o.objectId.empty() && sameObjectName(o.objectId, name)) return &o;
  for (const ObjectInfo& o : objects)
    if (sameObjectName(o.title, name)) return &o;
  return nullptr;
}

}  // namespace velmar::protocol
