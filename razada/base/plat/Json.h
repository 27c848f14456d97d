#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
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
struct JsonDocument;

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

// Ownership: a parsed document lives in one arena, with its values, texts
// and lists; a holder of any of its values (a SharedPtr, or a container of
// another tree) keeps the whole document alive, so a small subtree kept long
// after its document is best copied (copy()). Values made with new are
// counted one by one and freed when their last holder lets go; deleting one
// (through SharedPtr or unique_ptr) drops one hold.
class JsonValue {
 public:
  JsonValue(const JsonValue&) = delete;
  JsonValue& operator=(const JsonValue&) = delete;
  virtual ~JsonValue();
  // Drops one hold on the value (or on its document) rather than destroying
  // it outright: other holders may share it.
  static void operator delete(JsonValue* value, std::destroying_delete_t);
  // For a constructor that throws inside new.
  static void operator delete(void* p) { ::operator delete(p); }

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
  // A deep copy in a document of its own.
  static SharedPtr<JsonValue> copy(const JsonValue& value);
  static SharedPtr<JsonObject> objectPtr(const SharedPtr<JsonValue>& value);
  static SharedPtr<JsonArray> arrayPtr(const SharedPtr<JsonValue>& value);
  // A new holder of a value held elsewhere (a member or an element).
  static SharedPtr<JsonValue> share(JsonValue* value);

  // An ISO 8601 string as a time value (100 ns ticks).
  int64_t getTime();
  // A Base64 string as bytes.
  MBuf getBytes();

  JsonKind kind() const { return kind_; }

 protected:
  explicit JsonValue(JsonKind kind) : kind_(kind) {}

 private:
  friend class JsonParser;
  friend class JsonObject;
  friend class JsonArray;
  friend struct JsonDocument;

  static void retain(JsonValue* v);
  static void release(JsonValue* v);
  // Whether a container holding child must count a hold on it: anything but
  // a value of the container's own document.
  bool holdsCounted(const JsonValue* child) const {
    return child->doc_ == nullptr || child->doc_ != doc_;
  }
  // Records that a container of a document holds values from outside it.
  void markForeign();

  JsonDocument* doc_ = nullptr;  // the arena this value lives in, if any
  uint32_t refs_ = 1;            // holds of a value made with new
  JsonKind kind_;
  bool foreign_ = false;  // listed in its document's containers to release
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

// UTF-8 text; it can never hold U+0000. In a document the text lies in the
// arena: never move from, assign to or release the String of a JsonString.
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

// A member's name: NUL-terminated text owned by the object (or its arena).
struct JsonName {
  const char* text;
  uint32_t size;
  const char* c_str() const { return text; }
  const char* get() const { return text; }
  size_t length() const { return size; }
};

struct JsonMember {
  JsonName name;
  JsonValue* value;  // held by the object
};

// The items of an object or an array, in one block.
template <typename T>
class JsonList {
 public:
  using const_iterator = const T*;
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  friend class JsonObject;
  friend class JsonArray;
  friend class JsonParser;
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// Members in the order of first insertion; names are unique.
class JsonObject final : public JsonValue {
 public:
  using Members = JsonList<JsonMember>;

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
  friend struct JsonDocument;
  void releaseForeign();
  Members members_;
};

class JsonArray final : public JsonValue {
 public:
  JsonArray() : JsonValue(JsonKind::kArray) {}
  ~JsonArray() override;
  JsonArray& asArray() override { return *this; }
  void write(rdr::TextWriter& out, int indent) const override;

  const JsonList<JsonValue*>& elements() const { return elements_; }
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
  friend struct JsonDocument;
  void addHeld(JsonValue* value);  // takes a hold already counted
  void releaseForeign();
  JsonList<JsonValue*> elements_;
};

}  // namespace plat
