#include "qvauth/Permissions.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "qvauth/QvauthStrings.h"

namespace qvauth {

namespace {

RegisterStrings gRegister;

struct Registry {
  std::vector<Permissions::Definition> defs;
  // Group letter to its members.
  std::map<char, std::string> groups;
};

std::recursive_mutex& registryMutex() {
  static std::recursive_mutex m;
  return m;
}

void addDefinition(Registry& r, char letter, const char* description, const char* groups,
                   const char* params, bool beforeQ) {
  Permissions::Definition d;
  d.letter = letter;
  d.description = description ? description : "";
  std::string p = params ? params : "";
  size_t start = 0;
  while (start < p.size()) {
    size_t comma = p.find(',', start);
    if (comma == std::string::npos) comma = p.size();
    if (comma > start) d.params.push_back(p.substr(start, comma - start));
    start = comma + 1;
  }
  auto at = r.defs.end();
  if (beforeQ)
    at = std::find_if(r.defs.begin(), r.defs.end(),
                      [](const Permissions::Definition& e) { return e.letter == 'q'; });
  r.defs.insert(at, d);
  for (const char* g = groups; g && *g; g++) r.groups[*g] += letter;
}

Registry& registry() {
  static Registry r = [] {
    Registry init;
    for (char g : {'f', 'd', 'v', 'i'}) init.groups[g];
    addDefinition(init, 's', "qvauth_permissions_view_desc", "fdv", nullptr, false);
    addDefinition(init, 'k', "qvauth_permissions_keyevents_desc", "fdi", "AcceptKeyEvents", false);
    addDefinition(init, 'p', "qvauth_permissions_ptrevents_desc", "fdi", "AcceptPointerEvents",
                  false);
    addDefinition(init, 'c', "qvauth_permissions_cuttext_desc", "fdi", "AcceptCutText,SendCutText",
                  false);
    addDefinition(init, 'q', "qvauth_permissions_noquery_desc", "f", nullptr, false);
    return init;
  }();
  return r;
}

int index(char letter) { return letter - 'a'; }

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

Permissions::ParseException::ParseException(const char* text)
    : plat::Exception(1, "Invalid permissions string: %s", text) {}
Permissions::ParseException::~ParseException() = default;

Permissions::Permissions() { clear(); }

Permissions::Permissions(const char* text) {
  clear();
  if (!text) return;
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  Registry& r = registry();
  State mode = State::Granted;
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (c == '!' && mode == State::Granted) {
      mode = State::Denied;
      continue;
    }
    if (!isLetter(c)) throw ParseException(text);
    auto g = r.groups.find(c);
    if (g != r.groups.end()) {
      for (char m : g->second) states_[index(m)] = mode;
    } else {
      states_[index(c)] = mode;
    }
  }
  updateText();
}

void Permissions::clear() {
  std::fill(std::begin(states_), std::end(states_), State::Unset);
  text_.clear();
}

Permissions::State Permissions::get(char letter) const {
  return isLetter(letter) ? states_[index(letter)] : State::Unset;
}

void Permissions::set(char letter, State state) {
  PLAT_ASSERT(isLetter(letter));
  states_[index(letter)] = state;
  updateText();
}

bool Permissions::anyGranted() const {
  return std::any_of(std::begin(states_), std::end(states_),
                     [](State s) { return s == State::Granted; });
}

void Permissions::merge(const Permissions& other) {
  for (int i = 0; i < 26; i++) {
    if (states_[i] == State::Denied || other.states_[i] == State::Denied)
      states_[i] = State::Denied;
    else if (states_[i] == State::Granted || other.states_[i] == State::Granted)
      states_[i] = State::Granted;
  }
  updateText();
}

void Permissions::updateText() {
  std::string granted, denied;
  for (int i = 0; i < 26; i++) {
    if (states_[i] == State::Granted) granted += static_cast<char>('a' + i);
    if (states_[i] == State::Denied) denied += static_cast<char>('a' + i);
  }
  text_ = granted;
  if (!denied.empty()) text_ += "!" + denied;
}

std::vector<Permissions::Definition> Permissions::definitions() {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  return registry().defs;
}

const Permissions::Definition* Permissions::lookup(char letter) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  for (const Definition& d : registry().defs)
    if (d.letter == letter) return &d;
  return nullptr;
}

bool Permissions::isGroupLetter(char letter) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  return registry().groups.contains(letter);
}

std::string Permissions::groupMembers(char group) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  Registry& r = registry();
  auto g = r.groups.find(group);
  if (g == r.groups.end()) return {};
  std::string out;
  for (const Definition& d : r.defs)
    if (g->second.find(d.letter) != std::string::npos) out += d.letter;
  return out;
}

void Permissions::defineGroup(char letter, const char* description, const char* groups,
                              const char* params) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  Registry& r = registry();
  PLAT_ASSERT(isLetter(letter));
  PLAT_ASSERT(!r.groups.contains(letter));
  PLAT_ASSERT(!lookup(letter));
  addDefinition(r, letter, description, groups, params, true);
}

void Permissions::undefineGroup(char letter) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  Registry& r = registry();
  std::erase_if(r.defs, [letter](const Definition& d) { return d.letter == letter; });
  for (auto& [g, members] : r.groups) std::erase(members, letter);
}

plat::String permissionsDescription(const char* text) {
  static const std::pair<char, const char*> kPresets[] = {
      {'f', "qvauth_permissions_preset_full"},
      {'d', "qvauth_permissions_preset_standard"},
      {'v', "qvauth_permissions_preset_view"},
      {'i', "qvauth_permissions_preset_input"},
  };
  try {
    Permissions p(text);
    for (const auto& [group, id] : kPresets) {
      std::string members = Permissions::groupMembers(group);
      std::sort(members.begin(), members.end());
      if (!members.empty() && members == p.toString()) return plat::String(LOC_TEXT(id));
    }
  } catch (const Permissions::ParseException&) {
    // An invalid text is shown as it stands.
  }
  return plat::strFormat("%s (%s)", LOC_TEXT("qvauth_permissions_desc_custom"), text ? text : "");
}

}  // namespace qvauth
