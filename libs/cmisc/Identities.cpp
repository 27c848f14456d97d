#include "cmisc/Identities.h"

#include <fstream>
#include <iterator>

#include "plat/Exception.h"
#include "plat/FilePtr.h"
#include "plat/LogSrc.h"
#include "rdr/FileOutStream.h"

namespace cmisc {

namespace {
plat::LogSrc vlog("Identities");
// Lines beyond this are not an identities file.
constexpr size_t kMaxLine = 4096;
}  // namespace

Identities::Identities(const char* path) : path_(path ? path : "") { load(); }

void Identities::load() {
  entries_.clear();
  if (path_.empty()) return;
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLine) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == line.size()) continue;
    entries_[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

const char* Identities::find(const char* signature) const {
  auto it = entries_.find(signature ? signature : "");
  return it == entries_.end() ? nullptr : it->second.c_str();
}

const char* Identities::signatureOf(const char* host) const {
  for (const auto& [sig, h] : entries_)
    if (h == (host ? host : "")) return sig.c_str();
  return nullptr;
}

bool Identities::add(const char* signature, const char* host) {
  if (!signature || !signature[0] || !host) return false;
  std::string h(host);
  // A line break in a host would forge another entry.
  if (h.find_first_of("\r\n") != std::string::npos) return false;
  for (auto it = entries_.begin(); it != entries_.end();)
    it = it->second == h && it->first != signature ? entries_.erase(it) : std::next(it);
  entries_[signature] = h;
  return save();
}

bool Identities::removeHost(const char* host) {
  bool removed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second == (host ? host : "")) {
      it = entries_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed ? save() : true;
}

bool Identities::save() const {
  if (path_.empty()) return true;
  try {
    rdr::TransactedFileOutStream out(path_.c_str(), plat::FilePtr::kPrivate);
    for (const auto& [sig, host] : entries_) {
      std::string line = sig + "=" + host + "\n";
      out.writeBytes(line.data(), static_cast<int32_t>(line.size()));
    }
    out.flush();
    out.commit();
    return true;
  } catch (const plat::Exception& e) {
    vlog.error("Save failed: %s", e.msg());
    return false;
  }
}

}  // namespace cmisc
