/*
 * Converts between a tree of BED values, their compact tagged binary form and a readable text
 * form. Decoding goes through bedDecode, which has a BedReader build the tree value by value;
 * encoding has each value write itself to a BedWriter, and composites recurse into their elements.
 * Reader and writer each keep a table of the strings met so far, in the same order, so a repeated
 * string travels as a number; one reader or writer must therefore handle a whole document from its
 * start. Printing passes a BedTextContext down the tree, which carries the indent, the masking
 * state and the nesting of embedded documents.
 */
#include "hosted/Bed.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "plat/Base64.h"
#include "plat/Time.h"
#include "plat/Utf8.h"
#include "rdr/MemOutStream.h"

namespace hosted {

const char* const kBedContentType = "application/vnd.tessaly.bed";

// Each reader copies this limit when it is constructed, so a changed value affects only readers
// made afterwards.
plat::IntParameter maxBedSize("_MaxBedSize", "", 16777216, true, nullptr, 0, 2147483647);

namespace {

constexpr int kMaxDepth = 32;
// How deep "any/application-data" is shown decoded inside itself: each level
// decodes a fresh document, so a crafted one could otherwise nest until the
// stack ends.
constexpr int kMaxAppDataDepth = 4;

// The code stands for 1 << code bytes and goes into bits 5 and 6 of the tag. The ranges are
// signed: 200 needs two bytes, because a single 0xC8 would read back as -56.
int signedWidthCode(int64_t v) {
  if (v >= -128 && v <= 127) return 0;
  if (v >= -32768 && v <= 32767) return 1;
  if (v >= INT32_MIN && v <= INT32_MAX) return 2;
  return 3;
}

// Unlike the signed form this uses the full range of each width, so 200 still fits in one byte.
int unsignedWidthCode(uint64_t v) {
  if (v < 256) return 0;
  if (v < 65536) return 1;
  if (v <= UINT32_MAX) return 2;
  return 3;
}

void appendMask(plat::DString& out, size_t n) {
  for (size_t i = 0; i < n; i++) out.appendChar('*');
}

void appendIndent(plat::DString& out, int n) {
  for (int i = 0; i < n; i++) out.appendChar(' ');
}

void appendQuoted(plat::DString& out, std::string_view text) {
  out.appendChar('"');
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    uint8_t c = static_cast<uint8_t>(*p++);
    if (c == 0) break;
    uint32_t cp = c;
    if (c >= 0x80) {
      // The length has one added because p has already moved past the lead byte in c, which
      // belongs to the sequence.
      int32_t d = plat::utf8Decode(c, p, static_cast<size_t>(end - p) + 1);
      if (d < 0) break;
      cp = static_cast<uint32_t>(d);
    }
    switch (cp) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        if (cp < 32 || cp > 126)
          out.appendf("\\u%04X", cp);
        else
          out.appendChar(static_cast<char>(cp));
    }
  }
  out.appendChar('"');
}

// Elements one a line, two spaces in, then the closing bracket.
void appendItems(BedTextContext& context, const std::vector<BedPtr>& items) {
  context.indent += 2;
  for (const BedPtr& v : items) {
    context.text.appendChar('\n');
    appendIndent(context.text, context.indent);
    // Elements have no key, so binary data directly in a list gets no note about its content. The
    // secret depth stays in the context, so elements of a list under a secret key are masked too.
    v->toText(context, nullptr);
  }
  context.indent -= 2;
  context.text.appendChar('\n');
  appendIndent(context.text, context.indent);
  context.text.appendChar(']');
}

// The comparison is exact; bedDecode trims and lowercases a type before it tries a second time.
bool sameContentType(const char* type) {
  return strcmp(type, kBedContentType) == 0 || strcmp(type, "application/octet-stream") == 0;
}

// The destructor restores the count on exceptions as well, which a reader needs when a blocked
// read is abandoned and later tried again.
struct DepthGuard {
  explicit DepthGuard(int& depth) : depth_(depth) { depth_++; }
  ~DepthGuard() { depth_--; }
  int& depth_;
};

}  // namespace

BedException::BedException(const char* text) : plat::Exception(text) { setType("HostedBED"); }

// The unnamed int is not used; it only selects this formatting constructor over the one that takes
// finished text.
BedException::BedException(int, const char* fmt, ...) : plat::Exception() {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  setType("HostedBED");
}

BedException::~BedException() = default;

BedBadType::BedBadType() : BedException("Unexpected BED type") {}
BedBadType::~BedBadType() = default;

// Values

BedValue::~BedValue() = default;
// A value answers only the accessors its class overrides; the rest land here, so a document with
// the wrong type in some place ends in BedBadType instead of a bad cast.
const BedInt& BedValue::asInt() const { throw BedBadType(); }
const BedBool& BedValue::asBool() const { throw BedBadType(); }
const BedTime& BedValue::asTime() const { throw BedBadType(); }
const BedString& BedValue::asString() const { throw BedBadType(); }
const BedOpaque& BedValue::asOpaque() const { throw BedBadType(); }
BedMap& BedValue::asMap() { throw BedBadType(); }
BedSeq& BedValue::asSeq() { throw BedBadType(); }

plat::String BedValue::text() const {
  BedTextContext context;
  toText(context, nullptr);
  return plat::String(context.text.c_str());
}

// Copies by encoding and decoding again, so the reader's limits apply: a tree that is too deep or
// too large throws BedException. Top-level checks are off because a value of any type may be
// cloned.
BedPtr BedValue::clone() const {
  std::vector<uint8_t> bytes = bedEncode(*this);
  BedReader reader(bytes.data(), bytes.size());
  return bedDecode(reader, nullptr, false);
}

BedInt::~BedInt() = default;

void BedInt::write(BedWriter& writer) const { writer.writeSigned(1, value_); }

void BedInt::toText(BedTextContext& context, const char*) const {
  if (context.secretDepth > 0) {
    // The mask has one star per printed character, sign included, so -12 becomes three stars.
    appendMask(context.text, plat::strFormat("%lld", static_cast<long long>(value_)).length());
    return;
  }
  context.text.appendf("%lld", static_cast<long long>(value_));
}

BedBool BedBool::fromInt(int64_t value) {
  if (value != 0 && value != 1) throw BedException("BED decode error");
  return BedBool(value == 1);
}

BedBool::~BedBool() = default;

void BedBool::write(BedWriter& writer) const {
  // Tag 0x03 is type 3 with a one-byte value, the only form that readScalar takes as a boolean.
  writer.stream().writeU8(0x03);
  writer.stream().writeU8(value_ ? 1 : 0);
}

void BedBool::toText(BedTextContext& context, const char*) const {
  context.text.append(value_ ? "@TRUE" : "@FALSE");
}

BedTime::~BedTime() = default;

void BedTime::write(BedWriter& writer) const {
  struct tm f;
  plat::timeToUtc(f, ticks_);
  // Ticks are 100 ns units, so 10000 make a millisecond. The remainder of a negative time is
  // negative in C++; adding 1000 and reducing again brings it into 0 to 999, so -1 becomes 999.
  int64_t ms = ((ticks_ / 10000) % 1000 + 1000) % 1000;
  uint64_t year = static_cast<uint64_t>(f.tm_year + 1900) & 0x3FFF;
  // From the top: year from bit 47, month from 43, day from 38, hour from 33, minute from 27,
  // second from 21 and milliseconds from 11. The low 11 bits are the zone offset in minutes, left
  // at zero for UTC. The month is at least 1, so the number always needs eight bytes, the width
  // readScalar demands for a time.
  uint64_t packed = (year << 47) | (uint64_t(f.tm_mon + 1) << 43) | (uint64_t(f.tm_mday) << 38) |
                    (uint64_t(f.tm_hour) << 33) | (uint64_t(f.tm_min) << 27) |
                    (uint64_t(f.tm_sec) << 21) | (uint64_t(ms) << 11);
  writer.writeUnsigned(2, packed);
}

void BedTime::toText(BedTextContext& context, const char*) const {
  struct tm f;
  plat::timeToUtc(f, ticks_);
  int64_t ms = ((ticks_ / 10000) % 1000 + 1000) % 1000;
  context.text.append("@date-time(");
  plat::formatTime(context.text, "%Y-%m-%dT%H:%M:%S", f);
  context.text.appendf(".%03d+00:00)", static_cast<int>(ms));
}

BedString::~BedString() = default;

void BedString::write(BedWriter& writer) const { writer.writeString(text_); }

void BedString::toText(BedTextContext& context, const char*) const {
  if (context.secretDepth > 0) {
    context.text.appendChar('"');
    appendMask(context.text, text_.size());
    context.text.appendChar('"');
    return;
  }
  appendQuoted(context.text, text_);
}

BedOpaque::BedOpaque(const void* data, int32_t length, bool secure) {
  // The flag is set first so that it is already in force when the bytes are copied in.
  bytes_.setSecure(secure);
  bytes_.assign(length, static_cast<const uint8_t*>(data));
}

BedOpaque::~BedOpaque() = default;

void BedOpaque::write(BedWriter& writer) const {
  writer.writeVariable(1, bytes_.data(), bytes_.size());
}

// The key under which the value sits in its map decides whether a note follows the base64 text: an
// address in usual notation, or an embedded document in decoded form.
void BedOpaque::toText(BedTextContext& context, const char* key) const {
  plat::String b64 = plat::base64Encode(static_cast<size_t>(bytes_.size()), bytes_.data());
  const bool appData = key && strcmp(key, "any/application-data") == 0;
  // Masked application data shows only decoded, where its secrets are masked.
  if (context.secretDepth > 0 || (appData && context.maskSecrets)) {
    context.text.append("@binary(");
    appendMask(context.text, b64.length());
    context.text.appendChar(')');
    // Under a secret key nothing more may be shown. Application data masked only because
    // maskSecrets is set goes on to its decoded form below.
    if (context.secretDepth > 0) return;
  } else {
    context.text.appendf("@binary(%s)", b64.c_str());
  }
  if (!key) return;
  const uint8_t* b = bytes_.data();
  if (strcmp(key, "any/ip-address") == 0) {
    if (bytes_.size() == 16) {
      // Eight groups of hex digits, without leading zeros and without shortening runs of zero
      // groups; the bytes 0x20 0x01 print as 2001.
      context.text.append(" # ");
      for (int i = 0; i < 8; i++)
        context.text.appendf(i ? ":%x" : "%x", (b[2 * i] << 8) | b[2 * i + 1]);
    } else if (bytes_.size() == 4) {
      context.text.appendf(" # %d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    }
  } else if (strcmp(key, "any/application-data") == 0 && context.appDataDepth < kMaxAppDataDepth) {
    plat::String inner;
    context.appDataDepth++;
    // Embedded bytes that fail to decode become a note in the text, so the outer document still
    // prints in full.
    try {
      BedReader reader(b, static_cast<size_t>(bytes_.size()));
      BedPtr v = bedDecode(reader, kBedContentType, true);
      BedTextContext sub;
      // The fresh context starts without indent or secret depth, but must inherit these two: the
      // depth so that nesting stays bounded, the flag so that secrets inside are masked as well.
      sub.appDataDepth = context.appDataDepth;
      sub.maskSecrets = context.maskSecrets;
      v->toText(sub, nullptr);
      inner = plat::String(sub.text.c_str());
    } catch (const plat::Exception& e) {
      plat::DString t("<not BED-encoded data: %s>", e.msg());
      inner = plat::String(t.c_str());
    }
    context.appDataDepth--;
    plat::DString prefix;
    prefix.appendChar('\n');
    appendIndent(prefix, context.indent);
    prefix.append("  # ");
    context.text.append(prefix.c_str());
    // Each line break of the embedded text is replaced by the prefix, which keeps all its lines
    // behind a # at the outer indent.
    context.text.appendReplaced(inner.c_str(), "\n", prefix.c_str());
  }
}

BedMap::~BedMap() {
  while (!entries_.empty()) entries_.pop_back();
}

// A linear search; entries stay in insertion order, which is also the order they are written and
// printed in.
BedMap::const_iterator BedMap::find(std::string_view key) const {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->key == key) return it;
  return entries_.end();
}

const BedValue& BedMap::get(std::string_view key) const {
  auto it = find(key);
  if (it == entries_.end()) {
    // A string_view need not end in a zero byte, so the key is copied before it goes to %s.
    std::string k(key);
    throw BedException(1, "BED key '%s' not found", k.c_str());
  }
  return *it->value;
}

// An existing key keeps its place and only its value changes, so keys stay unique and the encoded
// order is stable.
void BedMap::set(std::string_view key, BedPtr value) {
  for (Entry& e : entries_) {
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  }
  entries_.push_back(Entry{std::string(key), std::move(value)});
}

void BedMap::setString(std::string_view key, std::string_view text) {
  set(key, BedPtr(new BedString(text)));
}

void BedMap::setBool(std::string_view key, bool flag) { set(key, BedPtr(new BedBool(flag))); }

void BedMap::setInt(std::string_view key, int64_t value) { set(key, BedPtr(new BedInt(value))); }

void BedMap::setOpaque(std::string_view key, const plat::MBuf& bytes) {
  set(key, BedPtr(new BedOpaque(bytes.data(), bytes.size())));
}

const BedSeq& BedMap::getSeqOrEmpty(std::string_view key) const {
  // It is static because a reference to it is returned. Only a missing key yields the empty
  // sequence; a value of another type still throws.
  static const BedSeq kEmpty;
  auto it = find(key);
  if (it == entries_.end()) return kEmpty;
  return it->value->asSeq();
}

void BedMap::write(BedWriter& writer) const {
  writer.writeCompositeTag(0);
  // The count covers keys and values separately: three entries are written as 6, and readComposite
  // halves it again.
  writer.writeCount(2 * entries_.size());
  for (const Entry& e : entries_) {
    writer.writeString(e.key);
    e.value->write(writer);
  }
}

void BedMap::toText(BedTextContext& context, const char*) const {
  context.text.appendChar('{');
  context.indent += 2;
  for (const Entry& e : entries_) {
    context.text.appendChar('\n');
    appendIndent(context.text, context.indent);
    appendQuoted(context.text, e.key);
    context.text.appendChar(' ');
    const bool secret = context.maskSecrets && bedIsSecretKey(e.key);
    // A counter rather than a flag: when a secret key inside a secret map is finished, the rest of
    // the outer map stays masked.
    if (secret) context.secretDepth++;
    e.value->toText(context, e.key.c_str());
    if (secret) context.secretDepth--;
  }
  context.indent -= 2;
  context.text.appendChar('\n');
  appendIndent(context.text, context.indent);
  context.text.appendChar('}');
}

BedSeq::~BedSeq() = default;

const BedValue& BedSeq::get(int64_t index) const {
  // The sign is tested first, since the cast would turn a negative index into a large positive
  // one.
  if (index < 0 || static_cast<uint64_t>(index) >= items_.size())
    throw BedException("BED index not found");
  return *items_[static_cast<size_t>(index)];
}

void BedSeq::write(BedWriter& writer) const {
  writer.writeCompositeTag(1);
  writer.writeCount(items_.size());
  for (const BedPtr& v : items_) v->write(writer);
}

void BedSeq::toText(BedTextContext& context, const char*) const {
  context.text.appendChar('[');
  appendItems(context, items_);
}

BedUnknown::~BedUnknown() = default;

void BedUnknown::write(BedWriter& writer) const {
  // A negative type marks a scalar or variable value kept as its complete encoding, tag included,
  // so it is written back byte for byte. Otherwise this is a composite of an unfamiliar type whose
  // elements were decoded normally.
  if (type_ < 0) {
    writer.stream().writeBytes(encoded_.data(), encoded_.size());
    return;
  }
  writer.writeCompositeTag(type_);
  writer.writeSigned(1, static_cast<int64_t>(items_.size()));
  for (const BedPtr& v : items_) v->write(writer);
}

void BedUnknown::toText(BedTextContext& context, const char*) const {
  if (type_ < 0) {
    plat::String b64 = plat::base64Encode(static_cast<size_t>(encoded_.size()), encoded_.data());
    context.text.appendf("@unknown(%s)", b64.c_str());
    return;
  }
  context.text.appendf("@unknown[%d", type_);
  appendItems(context, items_);
}

// Reading

BedReader::BedReader(const void* data, size_t length)
    : own_(new rdr::MemInStream(data, static_cast<int32_t>(length))),
      in_(own_.get()),
      start_(0),
      limit_(maxBedSize.getInt()) {}

// The starting position is kept because the stream may already have been read from. No own_ stream
// is set here, so bedDecode does not object to data that follows the value.
BedReader::BedReader(rdr::InStream& in) : in_(&in), start_(in.pos()), limit_(maxBedSize.getInt()) {}

BedReader::~BedReader() = default;

// The width code 0 to 3 selects 1, 2, 4 or 8 bytes.
uint64_t BedReader::readUnsigned(int width) {
  switch (width) {
    case 0:
      return in_->readU8();
    case 1:
      return in_->readU16();
    case 2:
      return in_->readU32();
    default:
      return in_->readU64();
  }
}

size_t BedReader::reserveFor(int64_t count) const {
  // Every element takes at least one byte, so no more can follow than the
  // bytes at hand; a count alone never reserves memory.
  int64_t avail = in_->nUnread();
  return static_cast<size_t>(count < avail ? count : avail);
}

BedPtr BedReader::readValue() {
  // A composite reads its count through this method too, one level further down. Composites can
  // thus nest 31 deep; the 32nd fails when it reads its count.
  if (depth_ >= kMaxDepth) throw BedException("Unsupported nesting");
  DepthGuard guard(depth_);
  if (offset() >= limit_) throw BedException("BED data too large");
  uint8_t tag = in_->readU8();
  // Top three bits set mean a composite, only the top bit a variable-length value, otherwise a
  // scalar. Composites must be tested first because they have the top bit set as well. For
  // example, 0x21 is a scalar of width code 1 and type 1, a two-byte integer.
  if ((tag & 0xE0) == 0xE0) return readComposite(tag & 0x1F);
  if (tag & 0x80) return readVariable(tag);
  return readScalar(tag);
}

BedPtr BedReader::readComposite(int type) {
  int64_t count = readValue()->asInt().value();
  // The cast makes a negative count huge, so the first test rejects it and also keeps 8 * count
  // from overflowing. Eight bytes are charged per element: with the default limit of 16777216, a
  // count of 2097152 or more is refused.
  if (static_cast<uint64_t>(count) >= 2147483647u || 8 * count >= limit_ ||
      8 * count + offset() >= limit_)
    throw BedException("BED composite bad length");
  if (type == 0) {
    if (count % 2) throw BedException("BED map bad length");
    BedMap* map = new BedMap;
    // The map is owned from here on, so an exception while reading its entries frees it.
    BedPtr result(map);
    int64_t n = count / 2;
    map->entries_.reserve(reserveFor(n));
    // Keys stay alive in the string table, so the views hold.
    std::unordered_set<std::string_view> seen;
    for (int64_t i = 0; i < n; i++) {
      // Key and value are read in separate statements because their order in the stream must hold.
      BedPtr key = readValue();
      BedPtr value = readValue();
      const std::string& text = key->asString().str();
      // A repeated key is an error here, whereas BedMap::set would replace the value. A key that
      // is not a string throws in asString just before.
      if (!seen.insert(text).second) throw BedException("BED decode error");
      // A key is copied into its entry; references may repeat a long key
      // many times, so the copies count against the size limit.
      copied_ += static_cast<int64_t>(text.size());
      if (copied_ >= limit_) throw BedException("BED data too large");
      map->entries_.push_back(BedMap::Entry{text, std::move(value)});
    }
    return result;
  }
  // Sequences and unknown composites are filled by the same loop; items points into the value that
  // result owns.
  std::vector<BedPtr>* items;
  BedPtr result;
  if (type == 1) {
    BedSeq* seq = new BedSeq;
    result.reset(seq);
    items = &seq->items_;
  } else {
    BedUnknown* unknown = new BedUnknown(type);
    result.reset(unknown);
    items = &unknown->items_;
  }
  items->reserve(reserveFor(count));
  for (int64_t i = 0; i < count; i++) items->push_back(readValue());
  return result;
}

BedPtr BedReader::readVariable(uint8_t tag) {
  int width = (tag >> 5) & 3;
  int type = tag & 0x1F;
  uint64_t length = readUnsigned(width);
  // The first comparison keeps the length below the limit, so the conversions to signed and to 32
  // bits that follow cannot lose anything.
  if (length >= static_cast<uint64_t>(limit_) || static_cast<int64_t>(length) + offset() >= limit_)
    throw BedException("BED variable data too large");
  int32_t n = static_cast<int32_t>(length);
  if (type == 1) return BedPtr(new BedOpaque(in_->readMBuf(n)));
  if (type == 0) {
    plat::MBuf bytes = in_->readMBuf(n);
    const char* p = reinterpret_cast<const char*>(bytes.data());
    if (n > 0 && !plat::isValidUtf8(p, p + n)) throw BedException("BED decode error");
    BedPtr s(new BedString(std::string_view(p ? p : "", static_cast<size_t>(n))));
    // Every literal joins the table, keys and values alike, in the order read. References are
    // positions in it, so skipping one would shift all later numbers.
    strings_.push_back(s);
    return s;
  }
  plat::MBuf encoded;
  int w = 1 << width;
  // Other types are kept as tag, length field and payload: a one-byte length of 3 gives 1 + 1 + 3
  // = 5 bytes.
  encoded.assign(0, nullptr, 1 + w + n);
  uint8_t* out = encoded.data();
  out[0] = tag;
  for (int i = 0; i < w; i++) out[1 + i] = static_cast<uint8_t>(length >> (8 * (w - 1 - i)));
  if (n > 0) in_->copyBytes(out + 1 + w, n);
  return BedPtr(new BedUnknown(std::move(encoded)));
}

BedPtr BedReader::readScalar(uint8_t tag) {
  int width = (tag >> 5) & 3;
  int type = tag & 0x1F;
  uint64_t n = readUnsigned(width);
  int bits = 8 << width;
  if (type == 1) {
    // Shifting up and back as a signed number extends the sign: the single byte 0xFE moves up by
    // 56 bits and returns as -2.
    int64_t v = bits == 64 ? static_cast<int64_t>(n)
                           : static_cast<int64_t>(n << (64 - bits)) >> (64 - bits);
    return BedPtr(new BedInt(v));
  }
  if (type == 2 && width == 3) {
    // The year ends at bit 60, so the three bits above it must be zero.
    if (n >> 61) throw BedException("BED decode error");
    // The low 11 bits are a signed number of minutes; moving them to the top and back extends
    // their sign.
    int offsetMin = static_cast<int>(static_cast<int64_t>(n << 53) >> 53);
    int ms = static_cast<int>((n >> 11) & 0x3FF);
    int sec = static_cast<int>((n >> 21) & 0x3F);
    int min = static_cast<int>((n >> 27) & 0x3F);
    int hour = static_cast<int>((n >> 33) & 0x1F);
    int day = static_cast<int>((n >> 38) & 0x1F);
    int month = static_cast<int>((n >> 43) & 0xF);
    int year = static_cast<int>((n >> 47) & 0x3FFF);
    int64_t ticks;
    if (ms > 999 || !plat::isValidDate(year, month, day, hour, min, sec) ||
        !plat::tryMakeTime(ticks, year, month, day, hour, min, sec))
      throw BedException("BED decode error");
    // The offset is subtracted to get UTC: 12:00 with an offset of 60 is stored as 11:00. A minute
    // has 600000000 ticks.
    return BedPtr(new BedTime(ticks + int64_t(ms) * 10000 - int64_t(offsetMin) * 600000000));
  }
  if (type == 3 && width == 0)
    return BedPtr(new BedBool(BedBool::fromInt(static_cast<int64_t>(n))));
  if (type == 0) {
    // A reference can only point back to a literal that has already been read.
    if (n >= strings_.size()) throw BedException("BED decode error");
    // The literal's own value: a reference shares it and copies nothing.
    return strings_[static_cast<size_t>(n)];
  }
  // What matched no case above, such as type 2 in fewer than eight bytes, is kept as its raw
  // encoding so that it can be written again unchanged.
  plat::MBuf encoded;
  int w = 1 << width;
  encoded.assign(0, nullptr, 1 + w);
  encoded[0] = tag;
  for (int i = 0; i < w; i++) encoded[1 + i] = static_cast<uint8_t>(n >> (8 * (w - 1 - i)));
  return BedPtr(new BedUnknown(std::move(encoded)));
}

BedPtr bedDecode(BedReader& reader, const char* contentType, bool topLevel) {
  // A null type skips the check. Surrounding blanks and upper case are forgiven, but parameters
  // after the type are not removed, so a type with them is refused.
  if (contentType && !sameContentType(contentType)) {
    std::string t(contentType);
    size_t b = t.find_first_not_of(" \t\r\n");
    size_t e = t.find_last_not_of(" \t\r\n");
    t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (!sameContentType(t.c_str())) throw BedException("Unknown Content-Type");
  }
  // A stream that runs dry rewinds to the caller's checkpoint; the table
  // and the copy count go back with it so that the value can be read again.
  size_t tableSize = reader.strings_.size();
  int64_t copied = reader.copied_;
  BedPtr value;
  try {
    value = reader.readValue();
  } catch (const rdr::EndOfStream&) {
    throw BedException("Truncated BED");
  } catch (const rdr::BlockException&) {
    reader.strings_.resize(tableSize);
    reader.copied_ = copied;
    throw;
  }
  if (topLevel) {
    // Called only for its exception: a top-level value must be a map.
    value->asMap();
    if (reader.own_ && reader.own_->nUnread() > 0) throw BedException("Trailing bytes after BED");
  }
  return value;
}

// Writing

BedWriter::~BedWriter() = default;

void BedWriter::writeBigEndian(uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) out_.writeU8(static_cast<uint8_t>(value >> (8 * i)));
}

// The shortest width that holds the value is chosen: 300 is written as 0x21 0x01 0x2C.
void BedWriter::writeSigned(int type, int64_t value) {
  int w = signedWidthCode(value);
  out_.writeU8(static_cast<uint8_t>(w << 5 | type));
  writeBigEndian(static_cast<uint64_t>(value), 1 << w);
}

void BedWriter::writeUnsigned(int type, uint64_t value) {
  int w = unsignedWidthCode(value);
  out_.writeU8(static_cast<uint8_t>(w << 5 | type));
  writeBigEndian(value, 1 << w);
}

void BedWriter::writeCount(uint64_t count) { writeSigned(1, static_cast<int64_t>(count)); }

void BedWriter::writeVariable(int type, const void* data, int64_t length) {
  if (length < 0) throw BedException("BED value bad length");
  // Width code 3 is never used here, since together with 0x80 it would form the tag of a
  // composite.
  int w = length <= 255 ? 0 : length <= 65535 ? 1 : 2;
  out_.writeU8(static_cast<uint8_t>(0x80 | w << 5 | type));
  writeBigEndian(static_cast<uint64_t>(length), 1 << w);
  if (length > 0) out_.writeBytes(data, static_cast<int32_t>(length));
}

// The first use of a string is written in full, later ones as its number. Writing a, b, a gives
// two literals and then the bytes 0x00 0x00, a reference to entry 0.
void BedWriter::writeString(std::string_view text) {
  auto it = index_.find(text);
  if (it != index_.end()) {
    writeUnsigned(0, it->second);
    return;
  }
  table_.emplace_back(text);
  index_.emplace(table_.back(), static_cast<uint32_t>(table_.size() - 1));
  writeVariable(0, text.data(), static_cast<int64_t>(text.size()));
}

std::vector<uint8_t> bedEncode(const BedValue& value) {
  rdr::MemOutStream out;
  {
    BedWriter writer(out);
    value.write(writer);
  }
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

// Duplicates collapse and the order of the sequence is lost; an element that is not a string
// throws BedBadType.
std::set<std::string> bedSeqToStringSet(const BedSeq& seq) {
  std::set<std::string> result;
  for (size_t i = 0; i < seq.size(); i++) result.insert(seq.at(i)->asString().str());
  return result;
}

// Appends in sorted order after whatever the sequence already holds.
void stringSetToBedSeq(const std::set<std::string>& set, BedSeq& seq) {
  for (const std::string& s : set) seq.append(BedPtr(new BedString(s)));
}

std::pair<size_t, size_t> bedFindEncodedValue(const void* data, size_t length,
                                              std::string_view key) {
  // The result is the value's start offset and the offset just past its end. For the bytes E0 01
  // 02 80 01 61 01 05, a map of a to 5, the key a gives 6 and 8. The range may contain references
  // to strings that come before it, so it cannot always be decoded on its own.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (length == 0 || bytes[0] != 0xE0) throw BedException("BED data not a map");
  BedReader reader(bytes, length);
  try {
    reader.stream().skip(1);
    int64_t count = reader.readValue()->asInt().value();
    if (count < 0 || count % 2) throw BedException("BED decode error");
    for (int64_t i = 0; i < count / 2; i++) {
      BedPtr k = reader.readValue();
      size_t first = static_cast<size_t>(reader.offset());
      // Values of other keys are decoded too, not only to get past them: their strings enter the
      // table, and later keys may refer to them.
      reader.readValue();
      if (k->asString().str() == key) return {first, static_cast<size_t>(reader.offset())};
    }
  } catch (const rdr::EndOfStream&) {
    throw BedException("Truncated BED");
  }
  std::string k(key);
  throw BedException(1, "BED key '%s' not found", k.c_str());
}

bool bedIsSecretKey(std::string_view key) {
  // Only the part after the first slash is compared, and case matters; a key without a slash is
  // compared whole.
  size_t slash = key.find('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto endsWith = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  // "-secret-hash" and "public-key" are not secrets; what ends in these is.
  // The peer-to-peer secret's hash is: it stands for a connection's offer
  // when the data relay is asked for.
  return endsWith("secret") || endsWith("password") || endsWith("token") || endsWith("psk") ||
         endsWith("mac-key") || endsWith("private-key") || name == "peer-to-peer-secret-hash";
}

// Decoding errors come back as text, never as a BedException, and whatever was printed before an
// error is dropped. Empty input counts as truncated data.
plat::String bedToText(const void* data, size_t length, const char* contentType, bool maskSecrets) {
  try {
    BedReader reader(data, length);
    BedPtr value = bedDecode(reader, contentType, true);
    BedTextContext context;
    context.maskSecrets = maskSecrets;
    value->toText(context, nullptr);
    return plat::String(context.text.c_str());
  } catch (const plat::Exception& e) {
    plat::DString t("<not BED-encoded data: %s>", e.msg());
    return plat::String(t.c_str());
  }
}

}  // namespace hosted
