#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "rdr/MemInStream.h"

namespace rdr {
class TextWriter;
}

namespace plat {

class JsonNumber;
class JsonBool;
class JsonNull;
class JsonString;
class JsonObject;
class JsonArray;

// The error of parsing and of typed access ("JsonException"); a kind mismatch
// is "Unexpected JSON type" of type "Json".
class JsonException : public Exception {
 public:
  JsonException(int marker, const char* fmt, ...) PLAT_PRINTF(3, 4);
  ~JsonException() override;
  static JsonException typeMismatch();

 private:
  JsonException() = default;
};

// The state of one parse: the stream read from (normally the reader's own
// memory stream over a byte range) and the count of line feeds skipped.
class JsonReader {
 public:
  JsonReader(const void* data, int32_t length);
  explicit JsonReader(const MBuf& bytes);
  // Reads from an outside stream; bytes after the value stay unread.
  explicit JsonReader(rdr::InStream& in);
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  rdr::InStream& input() { return *input_; }
  bool readsOwnStream() const { return input_ == &own_; }
  int32_t line = 0;

 private:
  rdr::MemInStream own_;
  rdr::InStream* input_;
};

enum class JsonKind : uint8_t { kNumber, kBool, kNull, kString, kObject, kArray };

class JsonValue {
 public:
  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;
  virtual ~JsonValue();

  // Each kind answers itself; every other kind throws typeMismatch.
  virtual JsonNumber& asNumber();
  virtual JsonBool& asBool();
  virtual JsonNull& asNull();
  virtual JsonString& asString();
  virtual JsonObject& asObject();
  virtual JsonArray& asArray();
  // Appends the value's text, members and elements indented by indent + 2.
  virtual void write(rdr::TextWriter& out, int indent) const = 0;

  // Strict UTF-8 JSON: integers only, at most 33 levels, unique member names,
  // no NUL characters. A content type, when given, must be JSON in UTF-8.
  static SharedPtr<JsonValue> parse(JsonReader& reader, const char* contentType = nullptr);
  // Indented text of a JSON body, or "<not JSON-encoded data: ...>".
  static String formatText(const MBuf& bytes, const char* contentType);
  static String toString(const JsonValue& value);
  static SharedPtr<JsonValue> copy(const JsonValue& value);
  static SharedPtr<JsonObject> objectPtr(const SharedPtr<JsonValue>& value);
  static SharedPtr<JsonArray> arrayPtr(const SharedPtr<JsonValue>& value);

  // An ISO 8601 string as a time value (100 ns ticks).
  int64_t getTime();
  // A Base64 string as bytes.
  MBuf getBytes();

  JsonKind kind() const { return kind_; }

 protected:
  explicit JsonValue(JsonKind kind) : kind_(kind) {}

 private:
  JsonKind kind_;
};

using JsonPtr = SharedPtr<JsonValue>;

class JsonNumber final : public JsonValue {
 public:
  explicit JsonNumber(int64_t value) : JsonValue(JsonKind::kNumber), value_(value) {}
  ~JsonNumber() override;
  JsonNumber& asNumber() override { return *this; }
  void write(rdr::TextWriter& out, int indent) const override;

  int64_t value() const { return value_; }
  int64_t get(int64_t min, int64_t max) const;
  int32_t getInt() const;

 private:
  int64_t value_;
};

class JsonBool final : public JsonValue {
 public:
  explicit JsonBool(bool value) : JsonValue(JsonKind::kBool), value_(value) {}
  ~JsonBool() override;
  JsonBool& asBool() override { return *this; }
  void write(rdr::TextWriter& out, int indent) const override;
  bool value() const { return value_; }

 private:
  bool value_;
};

class JsonNull final : public JsonValue {
 public:
  JsonNull() : JsonValue(JsonKind::kNull) {}
  ~JsonNull() override;
  JsonNull& asNull() override { return *this; }
  void write(rdr::TextWriter& out, int indent) const override;
};

// Owned UTF-8 text; it can never hold U+0000.
class JsonString final : public JsonValue, public String {
 public:
  explicit JsonString(const char* text, int n = -1)
      : JsonValue(JsonKind::kString), String(text ? text : "", n) {}
  explicit JsonString(String&& text) : JsonValue(JsonKind::kString), String(std::move(text)) {}
  ~JsonString() override;
  JsonString& asString() override { return *this; }
  void write(rdr::TextWriter& out, int indent) const override;
  // Throws a plain Exception when the text is longer than max bytes.
  void checkLength(int max) const;
};

struct JsonMember {
  String name;
  SharedPtr<JsonValue> value;
};

// Members in the order of first insertion; names are unique.
class JsonObject final : public JsonValue {
 public:
  using Members = std::vector<JsonMember>;

  JsonObject() : JsonValue(JsonKind::kObject) {}
  ~JsonObject() override;
  JsonObject& asObject() override { return *this; }
  void write(rdr::TextWriter& out, int indent) const override;

  const Members& members() const { return members_; }
  int size() const { return static_cast<int>(members_.size()); }

  SharedPtr<JsonValue> get(const char* name) const;
  SharedPtr<JsonValue> find(const char* name) const;
  Members::const_iterator findMember(const char* name) const;
  JsonArray* findArray(const char* name) const;
  SharedPtr<JsonArray> getArray(const char* name) const;
  // Replaces the value of a member in place, or appends a new member.
  void set(const char* name, SharedPtr<JsonValue> value);
  void setString(const char* name, const char* text);
  void setNumber(const char* name, int64_t value);
  void remove(const char* name);

 private:
  friend class JsonParser;
  Members members_;
};

class JsonArray final : public JsonValue {
 public:
  JsonArray() : JsonValue(JsonKind::kArray) {}
  ~JsonArray() override;
  JsonArray& asArray() override { return *this; }
  void write(rdr::TextWriter& out, int indent) const override;

  const std::vector<SharedPtr<JsonValue>>& elements() const { return elements_; }
  int size() const { return static_cast<int>(elements_.size()); }

  SharedPtr<JsonValue> get(int index) const;
  void add(std::unique_ptr<JsonValue> value);
  void add(SharedPtr<JsonValue> value);
  std::vector<String> toStrings() const;
  StringSet toStringSet() const;
  void addStrings(const std::vector<String>& texts);
  void addStringSet(const StringSet& texts);

 private:
  friend class JsonParser;
  std::vector<SharedPtr<JsonValue>> elements_;
};

}  // namespace plat
