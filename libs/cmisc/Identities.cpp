#include "cmisc/Identities.h"

#include <fstream>
#include <memory>

#include "plat/Exception.h"
#include "plat/File.h"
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
  signatures_.clear();
  if (path_.empty()) return;
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLine) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == line.size()) continue;
    signatures_[line.substr(eq + 1)] = line.substr(0, eq);
  }
}

const char* Identities::find(const char* signature) const {
  const std::string sig(signature ? signature : "");
  for (const auto& [host, s] : signatures_)
    if (s == sig) return host.c_str();
  return nullptr;
}

const char* Identities::signatureOf(const char* host) const {
  auto it = signatures_.find(host ? host : "");
  return it == signatures_.end() ? nullptr : it->second.c_str();
}

bool Identities::add(const char* signature, const char* host) {
  if (!signature || !signature[0] || !host) return false;
  std::string h(host);
  // A line break in a host would forge another entry.
  if (h.find_first_of("\r\n") != std::string::npos) return false;
  const std::string sig(signature);
  return change([&] {
    signatures_[h] = sig;
    return true;
  });
}

bool Identities::removeHost(const char* host) {
  const std::string h(host ? host : "");
  return change([&] { return signatures_.erase(h) > 0; });
}

bool Identities::change(const std::function<bool()>& modify) {
  if (path_.empty()) {
    modify();
    return true;
  }
  // Every connection process holds its own copy: what another one accepted
  // since this one read the file must not be written over. The file itself
  // is replaced by a rename, so the lock is on a file beside it.
  std::unique_ptr<plat::FilePtr> lock;
  try {
    lock = std::make_unique<plat::FilePtr>((path_ + ".lock").c_str(), plat::FilePtr::kReadWrite,
                                           plat::FilePtr::kCreate | plat::FilePtr::kPrivate);
    plat::fileLock(lock->get(), true);
    load();
  } catch (const plat::Exception& e) {
    vlog.error("Not locked, saving what this process read: %s", e.msg());
  }
  return modify() ? save() : true;
}

bool Identities::save() const {
  if (path_.empty()) return true;
  try {
    rdr::TransactedFileOutStream out(path_.c_str(), plat::FilePtr::kPrivate);
    for (const auto& [host, sig] : signatures_) {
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
