#pragma once

#include <functional>
#include <map>
#include <string>

namespace cmisc {

// The identities of servers the user accepted: "signature=host" lines in a
// file readable by its owner only. A host has one signature, the one
// accepted last; a signature may stand on several lines, one per host it was
// accepted for (two servers of one computer, or one reached by two names).
// Programs that kept one host per signature still read the file.
class Identities {
 public:
  // An empty path keeps the entries in memory only.
  explicit Identities(const char* path = "");

  // Reads the file again; an unreadable file gives no entries.
  void load();
  // A host that holds the signature, or null.
  const char* find(const char* signature) const;
  // The signature accepted for the host, or null.
  const char* signatureOf(const char* host) const;
  // Gives the host the signature, then writes the file; false when it could
  // not be written (the entry stays in memory). Other hosts keep theirs,
  // this signature included.
  bool add(const char* signature, const char* host);
  // Removes the host's entry.
  bool removeHost(const char* host);

  // Signatures by host.
  const std::map<std::string, std::string>& entries() const { return signatures_; }

 private:
  // Under a lock shared with other processes: reads the file again, lets
  // modify change the entries and saves them when it answers true.
  bool change(const std::function<bool()>& modify);
  bool save() const;

  std::string path_;
  std::map<std::string, std::string> signatures_;
};

}  // namespace cmisc
