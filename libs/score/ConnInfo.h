#pragma once

#include <string>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace score {

// One viewer connection of the local server, as the server describes it:
// six short strings, always all six.
struct ConnInfo {
  std::string userName;
  std::string peerDisplayAddr;
  std::string peerAddr;
  std::string localAddr;
  std::string permissions;
  // "System", "Admin", "ViewOnly", "InputOnly", "Standard", "Guest",
  // "Anonymous", or empty.
  std::string userType;

  void read(rdr::InStream& in);
  // Each field cut at 255 bytes.
  void write(rdr::OutStream& out) const;
};

// The text the interface shows for the connection's user: the account for
// system users, a translated label for the server's own kinds of user.
std::string getConnInfoLocUser(const ConnInfo& info);

}  // namespace score
