#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loc/FormatArgs.h"
#include "loc/LocaleSetter.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/LogDest.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "plat/PlatStrings.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace plat {

namespace {

RegisterStrings gRegisterStrings;

constexpr int kUsageWidth = 79;
constexpr int kUsageNameWidth = 14;

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The length of the last line of a text in bytes.
int lastLineLength(const DString& text) {
  const char* s = text.c_str();
  const char* nl = std::strrchr(s, '\n');
  return static_cast<int>(std::strlen(nl ? nl + 1 : s));
}

}  // namespace

BadCmdLineArg::BadCmdLineArg(const char* text) : Exception(text) { setType("BadCmdLineArg"); }

BadCmdLineArg::~BadCmdLineArg() = default;

bool Configuration::callerMayNotSet(const char* name, int nameLength) const {
  if (!isUntrustedCaller()) return false;
  String n(name, nameLength);
  std::vector<String> names;
  if (ParameterAlias* alias = findAlias(n.get()))
    names = alias->targets();
  else
    names.push_back(n);
  for (const String& target : names) {
    ConfigParameter* p = find(target.get());
    if (p && p->hasFlag(kPathFlag)) return true;
  }
  return false;
}

int Configuration::useArg(const char* const* cursor) {
  const char* arg = cursor[0];
  if (!arg) return 0;
  // Rule 1: name=value, -name, --name, -name=value, --name=value.
  const char* name = arg[0] == '-' ? arg + (arg[1] == '-' ? 2 : 1) : arg;
  const char* eq = std::strchr(name, '=');
  int nameLength = static_cast<int>(eq ? eq - name : std::strlen(name));
  if ((arg[0] == '-' || eq) && !callerMayNotSet(name, nameLength) &&
      setFromArg(arg, kPriorityPreference))
    return 1;
  // Rule 2: -name value, with exactly one "-" taken off.
  if (arg[0] == '-' && cursor[1] &&
      !callerMayNotSet(arg + 1, static_cast<int>(std::strlen(arg + 1))) &&
      set(arg + 1, cursor[1], kPriorityPreference))
    return 2;
  // Rule 3: what the system adds when a program is started from the desktop.
  if (startsWith(arg, "-psn_")) return 1;
  return 0;
}

bool Configuration::consumeArg(const char* const*& cursor) {
  int used = useArg(cursor);
  if (used == 2) ++cursor;
  return used != 0;
}

bool Configuration::isHelpArg(const char* arg) {
  if (!arg) return false;
  return strCompareNoCase(arg, "-help") == 0 || strCompareNoCase(arg, "--help") == 0 ||
         strCompareNoCase(arg, "-h") == 0 || std::strcmp(arg, "/?") == 0;
}

bool Configuration::parseArgs(const char* const*& cursor, HelpCallback help) {
  while (*cursor) {
    int used = useArg(cursor);
    if (!used) break;
    cursor += used;
  }
  if (!*cursor || !help) return true;
  if (!isHelpArg(*cursor)) return true;
  int mode = kHelpUsage;
  if (const char* next = cursor[1]) {
    if (strCompareNoCase(next, "all") == 0)
      mode = kHelpAll;
    else if (strCompareNoCase(next, "xml") == 0)
      mode = kHelpXml;
  }
  help(mode, this);
  return false;
}

std::string Configuration::shownArg(const char* arg) const {
  std::string shown(arg ? arg : "");
  if (const size_t eq = shown.find('='); eq != std::string::npos) {
    const size_t start = shown.find_first_not_of('-');
    const ConfigParameter* p = start < eq ? find(shown.substr(start, eq - start).c_str()) : nullptr;
    if (p && p->isSecret())
      shown.erase(eq + 1);
    else if (p && p->hasFlag(kUrlPasswordFlag))
      shown = shown.substr(0, eq + 1) + maskUrlPassword(shown.c_str() + eq + 1).c_str();
  }
  return shown;
}

void Configuration::parseCommandLine(const char* const* args, HelpCallback help) {
  if (!args) return;
  const char* const* cursor = args;
  parseArgs(cursor, help);
  if (!*cursor) return;
  const std::string shown = shownArg(*cursor);
  loc::FmtArgs fmtArgs(shown.c_str());
  DString bad(DString::LocFmt{}, LOC_RAW("plat_bad_argument"), fmtArgs.head());
  DString text("%s%s%s", bad.c_str(), help ? "  " : "", help ? LOC_TEXT("plat_run_with_help") : "");
  throw BadCmdLineArg(text.c_str());
}

void Configuration::printUsage(bool all, bool showDefaults) {
  DString head;
  head.append(LOC_TEXT("plat_configuration_param_usage"));
  loc::wordWrap(head, kUsageWidth, 0);
  std::printf("%s\n\n", head.c_str());
  printParams(all, showDefaults, stdout, kUsageWidth, kUsageNameWidth);
  if (all) {
    std::printf("\n%s\n", LOC_TEXT("plat_configuration_log_names_title"));
    std::fflush(stdout);
    printLogSources(kUsageWidth, stdout);
    std::printf("\n%s\n", LOC_TEXT("plat_configuration_log_dests_title"));
    std::fflush(stdout);
    LogDest::printNames(stdout);
  }
  std::fflush(stdout);
}

void Configuration::printParams(bool all, bool showDefaults, FILE* stream, int width,
                                int nameWidth) const {
  if (descId_)
    std::fprintf(stream, "%s:\n", LOC_TEXT(descId_));
  else
    std::fprintf(stream, "%s Parameters:\n", name_.c_str());

  std::vector<ConfigParameter*> params;
  for (ConfigParameter* p = firstParam_; p; p = p->next_) {
    if (p->getName()[0] == '_') continue;
    if (!all && p->isAdvanced()) continue;
    params.push_back(p);
  }
  std::stable_sort(params.begin(), params.end(), [](ConfigParameter* a, ConfigParameter* b) {
    return strCompareNoCase(a->getName(), b->getName()) < 0;
  });

  const int indent = nameWidth + 5;
  for (ConfigParameter* p : params) {
    const char* desc = p->getDescription();
    DString text("  %-*s - %s", nameWidth, p->getName(), desc ? desc : "");
    loc::wordWrap(text, width, indent);
    if (showDefaults && !dynamic_cast<BinaryParameter*>(p) && !p->isSecret()) {
      String value = p->getValueStr();
      DString part("(%s=%s)", LOC_TEXT("plat_configuration_help_default"), value.c_str());
      if (lastLineLength(text) + utf8DisplayWidth(part.c_str()) >= width)
        text.appendf("%-*c%s", nameWidth + 6, '\n', part.c_str());
      else
        text.appendf(" %s", part.c_str());
      loc::wordWrap(text, width, indent);
    }
    std::fprintf(stream, "%s\n", text.c_str());
  }

  for (Configuration* child : children_)
    child->printParams(all, showDefaults, stream, width, nameWidth);
}

}  // namespace plat
