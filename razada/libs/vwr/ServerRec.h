#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "plat/MBuf.h"
#include "plat/SecureString.h"
#include "plat/SharedPtr.h"
#include "vwr/Syncable.h"

namespace vwr {

// A server the viewer can connect to. Beyond the field map it holds members
// that some fields map onto:
//   "Host"         the host text (null when unset)
//   "BrowsedUuid"  the directory entry the record came from (zero: none)
//   "Labels"       label identifiers, comma-separated 36-character texts
//   "Identity"     the server's public-key bytes as lower-case hexadecimal
// and members with no field: the stored (obfuscated) password, the encoded
// thumbnail, the browsed properties, the information list and flags.
// Identity, password and thumbnail live in secure buffers, wiped when
// released; the password never appears in the text form or in a log.
//
// "UserName" may hold "$USER" (the login name of the viewer's user) and
// "$$" (a literal "$"); userName expands both.
// An address as logs and windows may show it: a cloud endpoint's secret
// ("[hosted:NAME/SECRET/PRINCIPAL]") and a Passjoin code ("[passjoin:CODE]")
// are credentials and become "****"; any other text is returned as it is.
plat::String maskedAddress(const char* host);

// The host of an address read as the cloud reads it (an endpoint without a
// port, its brackets removed), in a wiped buffer since it may hold a
// secret; null when it does not read so (then it is no cloud address).
plat::SecureString cloudAddressHost(const char* address);

// The server id an address names ("AbCdEf-GhJkL-MnPqRs": three groups of 6,
// 5 and 6 characters of the ids' alphabet, as they stand), or null.
plat::String parseServerId(const char* address);

// A server id, a cloud endpoint ("[hosted:...]") or a Passjoin code
// ("[passjoin:...]"): only a cloud module can reach it, whether or not the
// process has one.
bool isCloudAddress(const char* address);

// A host name, as a connection method has read it from an address, that
// only a mistyped cloud address gives ("hosted:" or "passjoin:" at its
// start, in any case): no name service knows it, and it may hold a secret.
bool isCloudHostName(const char* host);

class ServerRec : public Syncable {
 public:
  // A thumbnail's width and height, each 1 to this many pixels.
  static constexpr int32_t kMaxThumbSide = 1023;

  ServerRec();
  ServerRec(const ServerRec& other);
  ServerRec& operator=(const ServerRec& other);
  ~ServerRec() override;

  void setField(const char* name, const char* value) override;
  // "FriendlyName", else the "BrowsedName" property, else the host (masked);
  // a name of blanks alone counts as none.
  plat::String name() const override;
  plat::SharedPtr<Syncable> clone() const override;
  void getFields(FieldMap& out) const override;
  bool equals(const Syncable& other) const override;

  plat::String displayName() const { return name(); }
  // UserName with "$USER" and "$$" expanded, or null.
  plat::String userName() const;

  const char* host() const { return host_.get(); }
  void setHost(const char* host);

  // Replaces the thumbnail: 8 header bytes (width, height, big-endian) and
  // the encoded picture. A side outside 1..kMaxThumbSide throws
  // plat::Exception, fewer than 8 bytes rdr::EndOfStream.
  void setThumbnail(const uint8_t* data, int32_t length);
  void setThumbnail(const plat::MBuf& bytes) { setThumbnail(bytes.data(), bytes.size()); }
  // The size in an encoded thumbnail's header, checked as setThumbnail does.
  static void readThumbnailHeader(const uint8_t* data, int32_t length, int32_t& width,
                                  int32_t& height);
  const plat::MBuf& thumbnail() const { return thumbnail_; }
  bool hasThumbnail() const { return !thumbnail_.empty(); }
  // Thumbnail size from its header; false when there is none.
  bool thumbnailSize(int32_t& width, int32_t& height) const;
  void clearThumbnail() { thumbnail_.clear(); }

  void setPassword(const uint8_t* data, int32_t length) { password_.assign(length, data); }
  const plat::MBuf& password() const { return password_; }
  // Wipes and frees the stored password.
  void clearPassword() { password_.clear(); }
  // Wipes and frees the stored password and the thumbnail.
  void forgetSensitiveData();

  void setIdentity(const uint8_t* data, int32_t length) { identity_.assign(length, data); }
  const plat::MBuf& identity() const { return identity_; }

  plat::Uuid browsedUuid;
  plat::UuidSet labels;
  // Browsed properties; a null value is a property present without value.
  std::map<plat::String, plat::String> props;
  // (message key, text) pairs in the order shown.
  std::vector<std::pair<plat::String, plat::String>> info;
  uint32_t flags = 0;

 private:
  void copyMembers(const ServerRec& other);

  plat::String host_;
  plat::MBuf identity_;
  plat::MBuf password_;
  plat::MBuf thumbnail_;
};

using ServerRecPtr = plat::SharedPtr<ServerRec>;
using ServerRecs = std::vector<ServerRecPtr>;

// "$USER" becomes login, "$$" becomes "$"; any other "$" stays.
plat::String expandUserName(const char* text, const char* login);
// Doubles each "$", so that expandUserName gives the text back.
plat::String escapeUserName(const char* text);
// The login name of the user running the viewer.
plat::String loginName();

// A browsed property, or null.
const char* getProp(const ServerRec& record, const char* key);
// Sets a browsed property to the decimal text of the number.
void setPropInt(ServerRec& record, const char* key, int64_t value);
// Removes a browsed property.
void removeProp(ServerRec& record, const char* key);

// The first record with the identifier, else the end.
ServerRecs::const_iterator findRecByUuid(const ServerRecs& records, const plat::Uuid& uuid);
// The first record whose display name equals the text, case ignored; null
// when none does.
ServerRecPtr findRecByNameNoCase(const ServerRecs& records, const char* text);

}  // namespace vwr
