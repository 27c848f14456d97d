#include "vwr/ScalingParams.h"

#include <cstdlib>
#include <string>

#include "plat/Configuration.h"
#include "plat/DString.h"

namespace vwr {

namespace {

constexpr const char* kScaling = "Scaling";
constexpr const char* kMonitors = "ScalingMonitors";

bool parseIndex(const std::string& s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); k++)
    if (s[k] < '0' || s[k] > '9') return false;
  out = std::atoi(s.c_str());
  return true;
}

void appendEscaped(plat::DString& out, const char* text) {
  for (const char* p = text; p && *p; p++) {
    if (*p == '\\' || *p == ',' || *p == '=') out.appendChar('\\');
    out.appendChar(*p);
  }
}

}  // namespace

std::map<int, plat::String> ScalingParams::parseMonitors(const char* text) {
  std::map<int, plat::String> out;
  if (!text) return out;
  std::string key, value;
  bool inValue = false;
  auto finish = [&] {
    int index;
    if (inValue && parseIndex(key, index)) out[index] = plat::String(value.c_str());
    key.clear();
    value.clear();
    inValue = false;
  };
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (c == '\\' && p[1]) {
      c = *++p;
    } else if (c == ',') {
      finish();
      continue;
    } else if (c == '=' && !inValue) {
      inValue = true;
      continue;
    }
    (inValue ? value : key).push_back(c);
  }
  finish();
  return out;
}

plat::String ScalingParams::formatMonitors(const std::map<int, plat::String>& entries) {
  plat::DString out;
  out.append("");
  for (const auto& [index, text] : entries) {
    if (out.length()) out.appendChar(',');
    out.appendf("%d=", index);
    appendEscaped(out, text.c_str());
  }
  return out.take();
}

plat::String ScalingParams::getScaling(int monitor) const {
  if (monitor >= 0) {
    if (plat::ConfigParameter* p = config_.find(kMonitors)) {
      std::map<int, plat::String> entries = parseMonitors(p->getValueStr().get());
      auto it = entries.find(monitor);
      if (it != entries.end()) return it->second;
    }
  }
  plat::ConfigParameter* s = config_.find(kScaling);
  return s ? s->getValueStr() : plat::String();
}

bool ScalingParams::setScaling(int monitor, const char* text, int priority) {
  if (monitor < 0) return config_.set(kScaling, text, priority);
  plat::ConfigParameter* p = config_.find(kMonitors);
  if (!p) return false;
  // Start from what holds at this priority: the entries stored there, else
  // the effective ones when they come from below.
  plat::String base = p->hasValueAt(priority)       ? p->getValueStrAt(priority)
                      : p->getPriority() < priority ? p->getValueStr()
                                                    : plat::String();
  std::map<int, plat::String> entries = parseMonitors(base.get());
  entries[monitor] = plat::String(text ? text : "");
  return p->setParam(formatMonitors(entries).get(), priority);
}

}  // namespace vwr
