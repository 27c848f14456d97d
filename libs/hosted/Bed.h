#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/OutStream.h"

namespace hosted {

// BED: the binary value encoding of every cloud message and cache.
extern const char* const kBedContentType;
extern plat::IntParameter maxBedSize;

class BedException : public plat::Exception {
 public:
  explicit BedException(const char* text);
  BedException(int marker, const char* fmt, ...) PLAT_PRINTF(3, 4);
  ~BedException() override;
};

class BedBadType : public BedException {
 public:
  BedBadType();
  ~BedBadType() override;
};

class BedWriter;
class BedInt;
class BedBool;
class BedTime;
class BedString;
class BedOpaque;
class BedMap;
class BedSeq;

struct BedTextContext {
  plat::DString text;
  int indent = 0;
  int appDataDepth = 0;  // application data shown decoded inside itself
  // Values under a secret key show as as many '*' as their text would have.
  bool maskSecrets = false;
  int secretDepth = 0;
};

// Keys whose values are keys, passwords or tokens: never shown in a log.
bool bedIsSecretKey(std::string_view key);

class BedValue {
 public:
  virtual ~BedValue();

  virtual const BedInt& asInt() const;
  virtual const BedBool& asBool() const;
  virtual const BedTime& asTime() const;
  virtual const BedString& asString() const;
  virtual const BedOpaque& asOpaque() const;
  virtual BedMap& asMap();
  virtual BedSeq& asSeq();
  const BedMap& asMap() const { return const_cast<BedValue*>(this)->asMap(); }
  const BedSeq& asSeq() const { return const_cast<BedValue*>(this)->asSeq(); }

  virtual void write(BedWriter& writer) const = 0;
  // Appends the readable form; key is the map key the value stands under, or null.
  virtual void toText(BedTextContext& context, const char* key) const = 0;

  plat::String text() const;
  plat::SharedPtr<BedValue> clone() const;
};

using BedPtr = plat::SharedPtr<BedValue>;

class BedInt : public BedValue {
 public:
  explicit BedInt(int64_t value) : value_(value) {}
  ~BedInt() override;
  const BedInt& asInt() const override { return *this; }
  int64_t value() const { return value_; }
  void write(BedWriter& writer) const override;
  void toText(BedTextContext& context, const char* key) const override;

 private:
  int64_t value_;
};

class BedBool : public BedValue {
 public:
  explicit BedBool(bool value) : value_(value) {}
  // Only 0 and 1 are booleans.
  static BedBool fromInt(int64_t value);
  ~BedBool() override;
  const BedBool& asBool() const override { return *this; }
  bool value() const { return value_; }
  void write(BedWriter& writer) const override;
  void toText(BedTextContext& context, const char* key) const override;

 private:
  bool value_;
};

// Time in 100 ns ticks since 1601-01-01 UTC.
class BedTime : public BedValue {
 public:
  explicit BedTime(int64_t ticks) : ticks_(ticks) {}
  ~BedTime() override;
  const BedTime& asTime() const override { return *this; }
  int64_t value() const { return ticks_; }
  void write(BedWriter& writer) const override;
  void toText(BedTextContext& context, const char* key) const override;

 private:
  int64_t ticks_;
};

class BedString : public BedValue {
 public:
  explicit BedString(std::string_view text) : text_(text) {}
  ~BedString() override;
  const BedString& asString() const override { return *this; }
  const char* c_str() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  void write(BedWriter& writer) const override;
  void toText(BedTextContext& context, const char* key) const override;

 private:
  std::string text_;
};

class BedOpaque : public BedValue {
 public:
  // Takes the buffer; a secure buffer is wiped when the value goes.
  explicit BedOpaque(plat::MBuf&& bytes) : bytes_(std::move(bytes)) {}
  BedOpaque(const void* data, int32_t length, bool secure = false);
  ~BedOpaque() override;
  const BedOpaque& asOpaque() const override { return *this; }
  const plat::MBuf& bytes() const { return bytes_; }
  void write(BedWriter& writer) const override;
  void toText(BedTextContext& context, const char* key) const override;

 private:
  plat::MBuf bytes_;
};

class BedMap : public BedValue {
 public:
  struct Entry {
    std::string key;
    BedPtr value;
  };
  using const_iterator = std::vector<Entry>::const_iterator;

  BedMap() = default;
  ~BedMap() override;
  BedMap& asMap() override { return *this; }

  // Throws "BED key '<key>' not found" when absent.
  const BedValue& get(std::string_view key) const;
  const_iterator find(std::string_view key) const;
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }

  void set(std::string_view key, BedPtr value);
  void setString(std::string_view key, std::string_view text);
  void setBool(std::string_view key, bool flag);
  void setInt(std::string_view key, int64_t value);
  // Stores a copy of the bytes, never marked secure.
  void setOpaque(std::string_view key, const plat::MBuf& bytes);
  // The value under key as a sequence, or a shared empty one when absent.
  const BedSeq& getSeqOrEmpty(std::string_view key) const;

  void write(BedWriter& writer) const override;
  void toText(BedTextContext& context, const char* key) const override;

 private:
  friend class BedReader;
  std::vector<Entry> entries_;
};

class BedSeq : public BedValue {
 public:
  BedSeq() = default;
  ~BedSeq() override;
  BedSeq& asSeq() override { return *this; }

  // Throws "BED index not found" out of range.
  const BedValue& get(int64_t index) const;
  const BedPtr& at(size_t index) const { return items_[index]; }
  size_t size() const { return items_.size(); }
  void append(BedPtr value) { items_.push_back(std::move(value)); }

  void write(BedWriter& writer) const override;
  void toText(BedTextContext& context, const char* key) const override;

 private:
  friend class BedReader;
  std::vector<BedPtr> items_;
};

// An item of a type this side does not know, kept so that it re-encodes.
class BedUnknown : public BedValue {
 public:
  explicit BedUnknown(plat::MBuf&& encoded) : type_(-1), encoded_(std::move(encoded)) {}
  explicit BedUnknown(int type) : type_(type) {}
  ~BedUnknown() override;
  int type() const { return type_; }
  const plat::MBuf& encoded() const { return encoded_; }
  const std::vector<BedPtr>& items() const { return items_; }
  void write(BedWriter& writer) const override;
  void toText(BedTextContext& context, const char* key) const override;

 private:
  friend class BedReader;
  int type_;
  plat::MBuf encoded_;
  std::vector<BedPtr> items_;
};

class BedReader {
 public:
  BedReader(const void* data, size_t length);
  // Reads from the outside stream; decoding starts at its current position.
  explicit BedReader(rdr::InStream& in);
  ~BedReader();
  BedReader(const BedReader&) = delete;
  BedReader& operator=(const BedReader&) = delete;

  BedPtr readValue();
  bool ownBytes() const { return own_ != nullptr; }
  rdr::InStream& stream() { return *in_; }
  int32_t offset() const { return in_->pos() - start_; }

 private:
  friend BedPtr bedDecode(BedReader&, const char*, bool);
  BedPtr readComposite(int type);
  BedPtr readVariable(uint8_t tag);
  BedPtr readScalar(uint8_t tag);
  uint64_t readUnsigned(int width);
  size_t reserveFor(int64_t count) const;

  std::unique_ptr<rdr::MemInStream> own_;
  rdr::InStream* in_;
  // Each literal read so far, once: references share it rather than copy it.
  std::vector<BedPtr> strings_;
  // Bytes of map keys copied out of the table, counted against the limit.
  int64_t copied_ = 0;
  int32_t start_;
  int32_t limit_;
  int depth_ = 0;
};

// Decodes one value. With topLevel the value must be a map and a reader of
// its own bytes must have none left.
BedPtr bedDecode(BedReader& reader, const char* contentType, bool topLevel);

class BedWriter {
 public:
  explicit BedWriter(rdr::OutStream& out) : out_(out) {}
  ~BedWriter();
  BedWriter(const BedWriter&) = delete;
  BedWriter& operator=(const BedWriter&) = delete;

  void writeString(std::string_view text);
  void writeVariable(int type, const void* data, int64_t length);
  void writeSigned(int type, int64_t value);
  void writeUnsigned(int type, uint64_t value);
  void writeCompositeTag(int type) { out_.writeU8(static_cast<uint8_t>(0xE0 | type)); }
  void writeBigEndian(uint64_t value, int bytes);
  // A composite's count: an integer of 1, 2 or 4 bytes (8 when larger).
  void writeCount(uint64_t count);
  rdr::OutStream& stream() { return out_; }

 private:
  rdr::OutStream& out_;
  // The texts written as literals and their positions. The Part's linear
  // search costs a document of n distinct texts n^2; the index writes the
  // same bytes.
  std::deque<std::string> table_;
  std::unordered_map<std::string_view, uint32_t> index_;
};

// The encoding of a value.
std::vector<uint8_t> bedEncode(const BedValue& value);

std::set<std::string> bedSeqToStringSet(const BedSeq& seq);
void stringSetToBedSeq(const std::set<std::string>& set, BedSeq& seq);
// The byte range [first, second) of one entry's value in an encoded top-level map.
std::pair<size_t, size_t> bedFindEncodedValue(const void* data, size_t length,
                                              std::string_view key);
// The readable form, or "<not BED-encoded data: ...>"; with maskSecrets the
// values of secret keys are masked.
plat::String bedToText(const void* data, size_t length, const char* contentType,
                       bool maskSecrets = false);

}  // namespace hosted
