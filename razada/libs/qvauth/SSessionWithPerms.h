#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "plat/String.h"
#include "qvauth/Permissions.h"
#include "rfb/SConnection.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauth {

// Who authenticated a server connection and through which sources (the
// verifiers or methods, in the order they succeeded).
class SSession : public rfb::SSession {
 public:
  explicit SSession(const char* userName = nullptr) : userName_(userName) {}
  ~SSession() override;

  virtual bool hasPermissions() const = 0;
  bool hasAccess() const override { return hasPermissions(); }
  // Takes the other's user name when this one has none, and appends its
  // sources.
  virtual void merge(SSession& other);
  virtual void read(rdr::InStream& in) {}
  virtual void write(rdr::OutStream& out) const {}

  const char* userName() const { return userName_.get(); }
  const std::vector<plat::String>& sources() const { return sources_; }
  void addSource(const char* name) { sources_.emplace_back(name); }
  // The source that authenticated last, or null.
  const char* lastSource() const { return sources_.empty() ? nullptr : sources_.back().get(); }

 protected:
  plat::String userName_;
  std::vector<plat::String> sources_;
};

// A session with the permissions its sources granted, in the fixed form
// another process reads back: u32-length user name (at most 1024 bytes),
// short string permissions text, u8 flag, u8 source count and the sources
// as short strings.
class SSessionWithPerms : public SSession {
 public:
  static constexpr uint32_t kMaxUserName = 1024;
  using PermissionsChanged = std::function<void(SSessionWithPerms&, const Permissions& old)>;

  SSessionWithPerms() = default;
  SSessionWithPerms(const char* userName, const char* source, const Permissions& perms);
  ~SSessionWithPerms() override;

  bool hasPermissions() const override { return perms_.anyGranted(); }
  void merge(SSession& other) override;
  void read(rdr::InStream& in) override;
  void write(rdr::OutStream& out) const override;
  // The user name, or the translated "(anonymous)".
  plat::String displayName() const;

  const Permissions& permissions() const { return perms_; }
  void setPermissions(const Permissions& perms);
  void onPermissionsChanged(PermissionsChanged callback) { changed_ = std::move(callback); }
  bool flag() const { return flag_; }
  void setFlag(bool flag) { flag_ = flag; }
  // Set once this session has been merged into another.
  bool merged() const { return merged_; }

 private:
  // Kept in memory only, never on the wire.
  plat::String text_;
  bool flag_ = false;
  bool merged_ = false;
  Permissions perms_;
  PermissionsChanged changed_;
};

}  // namespace qvauth
