// `zorvbind explain`: what a key does now on the running desktop, step by
// step, and what the hook did with the last hot keys. The explanation comes
// from the hook's own code: the key goes through its filtering and matching,
// and its action decides, without acting, on a copy of the desktop's store.
#pragma once

#include <string>
#include <vector>

namespace zorvbind {

// zorvbind explain KEY [--title T] [--json] | explain --last [--json]
// Exit 0 with an explanation, 1 when no desktop runs, 2 for bad usage.
int explainCommand(const std::vector<std::string>& args);

}  // namespace zorvbind
