// What VIEW.EXE opens: a document named as the target names it ("ZORVANK"
// for ZORVANK.HLP, looked for in the current folder and the help folders),
// and the panel a topic word leads to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "help/HelpFile.h"

namespace velmar::apps {

// The panels the contents list shows: the index's, in its order; a
// document without an index shows all its panels.
std::vector<std::uint16_t> contentsOf(const help::Document& doc);

// The panel for a topic: the first of the contents whose title holds every
// word of the topic, else the first whose text does; without a topic or a
// match, the first of the contents. Words match without regard to case.
std::optional<std::uint16_t> findTopic(const help::Document& doc, const std::vector<std::string>& words);

// "ZORVANK" -> "ZORVANK.HLP"; a name with an extension or a folder stays.
std::string documentFileName(const std::string& name);

}  // namespace velmar::apps
