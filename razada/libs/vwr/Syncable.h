#pragma once

#include <map>

#include "plat/SharedPtr.h"
#include "plat/StrUtil.h"
#include "plat/String.h"
#include "plat/Uuid.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace plat {
class Configuration;
}

namespace vwr {

// Text fields by name, names compared without regard to ASCII case. A null
// value is a field present without value.
using FieldMap = std::map<plat::String, plat::String, plat::StrNoCaseLess>;

// A record that can be stored and synchronised: an identifier (all zero for
// none) and named text fields.
//
// Text form, one line per field: name "=" value, or the name alone for a
// field without value. In values "\\", "\n" and "\r" stand for backslash,
// line feed and carriage return. Reading drops the blanks around a line,
// skips lines without "=" and stops quietly at the end of the input; a
// "Uuid" line sets the identifier (an unreadable one leaves it unchanged).
class Syncable {
 public:
  Syncable();
  Syncable(const Syncable& other);
  Syncable& operator=(const Syncable& other);
  virtual ~Syncable();

  virtual void read(rdr::InStream& in);
  virtual void write(rdr::OutStream& out) const;
  // Stores a field (null removes it); "Uuid" goes to the identifier.
  virtual void setField(const char* name, const char* value);
  // The display name: the "FriendlyName" field here.
  virtual plat::String name() const;
  virtual plat::SharedPtr<Syncable> clone() const;
  // Three-way merge: every field of mine that differs from base (or that
  // base lacks) takes mine's value here; every field base has and mine
  // lacks is removed here. Fields that only this record changed stay.
  virtual void mergeChanges(const Syncable& mine, const Syncable& base);
  // "Uuid" (36 characters) when set, then every field.
  virtual void getFields(FieldMap& out) const;
  virtual void setFields(const FieldMap& fields);
  // The same identifier and fields (and, for derived records, members).
  virtual bool equals(const Syncable& other) const;

  // The field's text, or null when absent or without value.
  const char* getField(const char* name) const;
  bool hasField(const char* name) const { return fields_.count(plat::String(name)) != 0; }
  const FieldMap& fields() const { return fields_; }
  // Gives a record without identifier a fresh random one.
  void ensureUuid();
  bool hasUuid() const { return uuid != plat::Uuid(); }

  // Sets every field as a parameter of the configuration at the priority;
  // fields that name no parameter are left out.
  static void copyToConfiguration(const Syncable& record, plat::Configuration& config,
                                  int priority);
  // Drops the fields that name parameters of the configuration, then stores
  // every parameter that holds a value at the priority.
  static void updateFromConfiguration(Syncable& record, const plat::Configuration& config,
                                      int priority);

  plat::Uuid uuid;

 protected:
  FieldMap fields_;
};

using SyncablePtr = plat::SharedPtr<Syncable>;

// Escapes backslash, line feed and carriage return.
plat::String escapeFieldValue(const char* value);
// The reverse of escapeFieldValue; an unknown escape keeps the character.
plat::String unescapeFieldValue(const char* value);

}  // namespace vwr
