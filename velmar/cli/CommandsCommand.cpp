// `velmar commands`: every command with its usage, argument counts, options
// and examples, as registered, for scripts (and the contract's own test)
// that must know them all.
#include "cli/Command.h"

namespace velmar::cli {
namespace {

int cmdCommands(const Args&) {
  JsonWriter j;
  j.beginArray();
  for (const CommandEntry& cmd : commands()) {
    j.beginObject()
        .member("name", cmd.name)
        .member("usage", cmd.usage)
        .member("summary", cmd.summary)
        .member("minArgs", cmd.minArgs);
    if (cmd.maxArgs == kAnyNumber)
      j.key("maxArgs").null();
    else
      j.member("maxArgs", cmd.maxArgs);
    j.key("options").beginArray();
    for (const Option& o : cmd.options)
      j.beginObject().member("name", o.name).member("takesValue", o.takesValue).endObject();
    j.endArray().key("examples").beginArray();
    for (const char* e : cmd.examples) j.value(e);
    j.endArray()
        .member("restIsVerbatim", cmd.restIsVerbatim)
        .member("actsAsPerson", cmd.actsAsPerson)
        .member("startsDesktop", cmd.startsDesktop)
        .member("checksOwnArguments", cmd.checksOwnArguments)
        .endObject();
  }
  j.endArray();
  return succeed(j);
}

const Register registered{{
    .name = "commands",
    .run = cmdCommands,
    .summary = "Every velmar command with its usage, argument counts (maxArgs null: no limit), options and "
               "examples.",
    .examples = {"velmar commands"},
}};

}  // namespace
}  // namespace velmar::cli
