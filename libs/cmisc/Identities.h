#pragma once

#include <map>
#include <string>

namespace cmisc {

// The identities of servers the user accepted: one "signature=host" line
// per server, in a file readable by its owner only. A signature names one
// host and a host has one signature: a later acceptance replaces the line
// of either.
class Identities {
 public:
  // An empty path keeps the entries in memory only.
  explicit Identities(const char* path = "");

  // Reads the file again; an unreadable file gives no entries.
  void load();
  // The host that holds the signature, or null.
  const char* find(const char* signature) const;
  // The signature accepted for the host, or null.
  const char* signatureOf(const char* host) const;
  // Adds or replaces, then writes the file; false when it could not be
  // written (the entry stays in memory).
  bool add(const char* signature, const char* host);
  // Removes the host's entries.
  bool removeHost(const char* host);

  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  bool save() const;

  std::string path_;
  std::map<std::string, std::string> entries_;
};

}  // namespace cmisc
