#pragma once

#include <map>

#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/String.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace plat {

// Text files of "name=value" lines. A line is trimmed of white space, its
// escapes ("\n", "\r", "\\") decoded, and cut at its first "="; a line
// without "=" is a name without a value. There is no comment syntax.

// Names compared without regard to ASCII case; a null value is "no value".
using ConfigMap = AliasResult;
using ConfigHandlers = std::map<String, ParameterAlias*, StrNoCaseLess>;

// Hands every line to the configuration's set at the priority; names no
// parameter has are skipped. Ends quietly at the end of the stream.
void readConfigStream(rdr::InStream& in, Configuration& configuration, int priority);
// Reads every line into the map (the last of duplicates wins), or to the
// handler registered for its name.
void readConfigMap(rdr::InStream& in, ConfigMap& map, const ConfigHandlers* handlers = nullptr);
// One line: `line` receives the name, the result is the value (null when
// the line has no "="). rdr::EndOfStream passes to the caller.
String readConfigEntry(rdr::InStream& in, DString& line);

// Every entry in map order, one line each.
void writeConfigMap(rdr::OutStream& out, const ConfigMap& map);
void writeConfigEntry(rdr::OutStream& out, const char* name, const char* value);
// The value with line feed, carriage return and backslash escaped.
String escapeConfigValue(const char* text);

// Stores in the map every parameter of the configuration (children too)
// whose value text differs from the reference's parameter of that name;
// true when any differed.
bool collectChangedValues(const Configuration& configuration, const Configuration& reference,
                          ConfigMap& map);

// Prepares one raw line as the readers do: the name is left in `line`, the
// value (or null) returned.
String parseConfigLine(DString& line);

// A name=value file as a canonicalize store: read when made, written back
// (replaced atomically) when destroyed if anything changed. A missing file
// or folder counts as empty.
class FileCanonicalize : public Configuration::CanonicalizeCallback {
 public:
  explicit FileCanonicalize(const char* path);
  ~FileCanonicalize() override;

  bool getValue(const char* name, String& value) override;
  void setValue(const char* name, const char* value) override;
  void removeValue(const char* name) override;

  bool changed() const { return changed_; }
  const ConfigMap& values() const { return values_; }

 private:
  String path_;
  ConfigMap values_;
  bool changed_ = false;
};

}  // namespace plat
