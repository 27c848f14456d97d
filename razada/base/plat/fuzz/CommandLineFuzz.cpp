// Command lines of any bytes: arguments are separated by NUL bytes and
// applied to a configuration of every parameter type and an alias.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"

namespace {

const char* const kModes[] = {"fast", "best", "Auto", nullptr};

// The configuration comes first: members are constructed in this order and destroyed in reverse,
// so it outlives the parameters that are given its address.
struct Params {
  plat::Configuration config{"Fuzz"};
  plat::BoolParameter flag{"Flag", "A switch.", false, false, &config};
  plat::IntParameter num{"Num", "A number.", 5, false, &config, -10, 1000};
  plat::StringParameter name{"Name", "A text.", "", false, &config};
  plat::StringParameter dir{"Dir", "A folder.", "", false, &config, plat::kPathFlag};
  plat::EnumParameter mode{"Mode", "A choice.", "Auto", kModes, false, &config};
  plat::S64Parameter big{"Big", "A wide number.", 0, false, &config};
  plat::BinaryParameter key{"Key", "Bytes.", 0, nullptr, true, &config};
  plat::ParameterAlias alias{"Folder", &dir, &config};
};

int gHelpCalls = 0;
void countHelp(int, plat::Configuration*) { ++gHelpCalls; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  // A last argument without a closing NUL is still taken, and empty input gives one empty
  // argument. The bytes a, NUL, b give two arguments, and so do a, NUL, b, NUL.
  if (!current.empty() || texts.empty()) texts.push_back(current);
  std::vector<const char*> args;
  // These point into the strings of texts, which must not change from here on.
  for (const std::string& t : texts) args.push_back(t.c_str());
  args.push_back(nullptr);

  Params p;
  try {
    // An odd input size passes the help callback and an even one passes none, so both ways are
    // run.
    p.config.parseCommandLine(args.data(), (size & 1) ? countHelp : nullptr);
  } catch (plat::Exception&) {
  }
  // Walking by hand as programs with options of their own do.
  Params q;
  const char* const* cursor = args.data();
  while (*cursor) {
    try {
      if (!q.config.consumeArg(cursor)) plat::Configuration::isHelpArg(*cursor);
    } catch (plat::Exception&) {
    }
    // Reached after an exception too, so a refused argument cannot hold up the walk.
    ++cursor;
  }
  return 0;
}
