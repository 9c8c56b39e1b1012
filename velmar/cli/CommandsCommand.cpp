// `velmar commands`: every command with its usage, argument counts, options
// and examples, as registered, for scripts (and the contract's own test)
// that must know them all.
#include "cli/Command.h"

namespace velmar::cli {
namespace {

int cmdCommands(const Args&) {
  JsonWriter j;
  j.beginArray();
  for (const CommandSpec& spec : commands()) {
    j.beginObject()
        .member("name", spec.name)
        .member("usage", spec.usage)
        .member("summary", spec.summary)
        .member("minArgs", spec.minArgs);
    if (spec.maxArgs == kAnyNumber)
      j.key("maxArgs").null();
    else
      j.member("maxArgs", spec.maxArgs);
    j.key("options").beginArray();
    for (const Option& o : spec.options)
      j.beginObject().member("name", o.name).member("takesValue", o.takesValue).endObject();
    j.endArray().key("examples").beginArray();
    for (const char* e : spec.examples) j.value(e);
    j.endArray()
        .member("restIsVerbatim", spec.restIsVerbatim)
        .member("actsAsPerson", spec.actsAsPerson)
        .member("startsDesktop", spec.startsDesktop)
        .member("checksOwnArguments", spec.checksOwnArguments)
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
