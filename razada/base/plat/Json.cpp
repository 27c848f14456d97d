/*
 * Turns JSON bytes into a tree of values, lets callers look up and change that tree, and writes it
 * back as indented text. A recursive parser reads through the stream's window, gathers items on
 * per-thread stacks and places values, names and lists in one arena, the document. Holds on parsed
 * values are counted on their document, holds on values made with new on the value itself; a
 * container compares its document with the child's to decide whether a hold must be counted.
 * Containers that took in outside values are listed with their document, which drops those holds
 * before it frees its blocks. Deep copying is a write followed by a parse.
 */
#include "plat/Json.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "plat/Base64.h"
#include "plat/DString.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"
#include "plat/Utf8.h"
#include "rdr/MemOutStream.h"
#include "rdr/TextWriter.h"

namespace plat {

// The leading int is ignored. The formatted text is appended to the exception's message by
// appendv.
JsonException::JsonException(int, const char* fmt, ...) {
  setType("JsonException");
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
}

JsonException::~JsonException() = default;

// Goes through the private default constructor, so the type is "Json" here and not the
// "JsonException" that the formatting constructor sets.
JsonException JsonException::typeMismatch() {
  JsonException e;
  e.setType("Json");
  e.append("Unexpected JSON type");
  return e;
}

// input_ points at the reader's own member, which is why a reader can be neither copied nor
// assigned.
JsonReader::JsonReader(const void* data, int32_t length) : own_(data, length), input_(&own_) {}

JsonReader::JsonReader(const MBuf& bytes) : JsonReader(bytes.data(), bytes.size()) {}

// own_ stays empty and input_ points elsewhere, so readsOwnStream() is false and document() does
// not look at what follows the value.
JsonReader::JsonReader(rdr::InStream& in) : own_(nullptr, 0), input_(&in) {}

// A parsed document: its values, texts and lists in blocks that are freed
// together when the last hold on any of its values goes.
struct JsonDocument {
  struct Block {
    Block* next;
  };
  static constexpr size_t kFirstBlock = 1024;
  static constexpr size_t kLargestBlock = 64 * 1024;

  JsonDocument() = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;
  // The listed containers lie inside the blocks themselves, so their outside holds have to be
  // dropped while the blocks still exist. Dropping one may in turn delete another document.
  ~JsonDocument() {
    // Containers that took values from outside let go of them first.
    for (JsonValue* c : foreign) {
      if (c->kind() == JsonKind::kObject)
        static_cast<JsonObject*>(c)->releaseForeign();
      else
        static_cast<JsonArray*>(c)->releaseForeign();
    }
    while (blocks) {
      Block* next = blocks->next;
      std::free(blocks);
      blocks = next;
    }
  }

  void* allocate(size_t n) {
    // Rounds up to a multiple of 8, so 13 becomes 16. This keeps cur aligned for the next value or
    // list, whatever length of text came before.
    n = (n + 7) & ~size_t{7};
    // Before the first block cur and end are both null, so the free room is 0 and the first
    // request makes a block.
    if (static_cast<size_t>(end - cur) < n) newBlock(n);
    void* p = cur;
    cur += n;
    return p;
  }
  // A NUL-terminated copy of bytes known to hold no NUL.
  char* text(std::string_view bytes) {
    char* t = static_cast<char*>(allocate(bytes.size() + 1));
    std::memcpy(t, bytes.data(), bytes.size());
    t[bytes.size()] = 0;
    return t;
  }
  // Builds a value in the arena and ties it to this document. Its destructor never runs, so
  // whatever it owns must lie in the arena too or be released through the foreign list.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    T* v = new (allocate(sizeof(T))) T(std::forward<Args>(args)...);
    v->doc_ = this;
    return v;
  }

  // Counts the holds on all values of the document together. It starts at 0, and the parser's
  // share() of the top value makes the first one. The count is a plain integer, so holders on
  // several threads need their own locking.
  size_t refs = 0;
  std::vector<JsonValue*> foreign;

 private:
  // Starts a block with room for at least n bytes after the header; what was left of the previous
  // block stays unused. With 8-byte pointers, a first request of 3000 bytes exceeds 1024 and gets
  // a block of 3008, and the next ordinary block will be 2048.
  void newBlock(size_t n) {
    size_t size = next < n + sizeof(Block) ? n + sizeof(Block) : next;
    if (next < kLargestBlock) next *= 2;
    auto* b = static_cast<Block*>(std::malloc(size));
    if (!b) throw std::bad_alloc();
    b->next = blocks;
    blocks = b;
    cur = reinterpret_cast<char*>(b) + sizeof(Block);
    end = reinterpret_cast<char*>(b) + size;
  }

  Block* blocks = nullptr;
  char* cur = nullptr;
  char* end = nullptr;
  size_t next = kFirstBlock;
};

// Items start right after the header, so a header that is not a multiple of 8 would put every one
// of them out of alignment.
static_assert(sizeof(JsonDocument::Block) % 8 == 0);

void JsonValue::retain(JsonValue* v) {
  if (v->doc_)
    ++v->doc_->refs;
  else
    ++v->refs_;
}

// Dropping the last hold on a document frees v along with everything else in it, so v must not be
// touched after this call.
void JsonValue::release(JsonValue* v) {
  if (JsonDocument* d = v->doc_) {
    if (--d->refs == 0) delete d;
    return;
  }
  // The destructor and the raw storage release are called separately, because a plain delete would
  // come straight back here through the destroying operator delete.
  if (--v->refs_ == 0) {
    v->~JsonValue();
    ::operator delete(v);
  }
}

// A destroying operator delete is called before any destructor has run, so delete on a value, as
// done by unique_ptr, only gives up one hold and release() decides whether the value ends.
void JsonValue::operator delete(JsonValue* value, std::destroying_delete_t) { release(value); }

// The flag keeps a container from being listed twice. It is not reset when the outside value is
// removed later; releaseForeign() tests each item again, so a stale listing does no harm. Values
// without a document need no listing, as their destructors release the items.
void JsonValue::markForeign() {
  if (!doc_ || foreign_) return;
  foreign_ = true;
  doc_->foreign.push_back(this);
}

// Counts the hold first and then gives it to the SharedPtr, whose delete drops it again. Null
// gives an empty pointer.
SharedPtr<JsonValue> JsonValue::share(JsonValue* value) {
  if (!value) return SharedPtr<JsonValue>();
  retain(value);
  return SharedPtr<JsonValue>(value);
}

namespace {

// A copy of bytes known to hold no NUL.
char* copyText(std::string_view bytes) {
  // Must be paired with delete[], as in ~JsonObject and JsonObject::remove.
  char* buf = new char[bytes.size() + 1];
  std::memcpy(buf, bytes.data(), bytes.size());
  buf[bytes.size()] = 0;
  return buf;
}

}  // namespace

// The parser reads straight from the stream's window and hands the position
// back to the stream whenever it needs a refill and when it is done.
class JsonParser {
 public:
  // The top value has depth 0, so depths 0 to 32 are accepted. The limit also bounds the recursion
  // of value(), array() and object().
  static constexpr int kMaxDepth = 33;

  // buf_, elements_ and members_ are references into *scratch_, so scratch_ has to stay declared
  // before them.
  explicit JsonParser(JsonReader& reader)
      : reader_(reader),
        in_(reader.input()),
        p_(in_.getPtr()),
        end_(in_.getEnd()),
        scratch_(takeScratch()),
        buf_(scratch_->buf),
        elements_(scratch_->elements),
        members_(scratch_->members),
        doc_(new JsonDocument) {}

  ~JsonParser() {
    // A failed parse leaves a document nobody holds; the emptied stacks keep
    // their room for the thread's next parse.
    if (doc_->refs == 0) delete doc_;
    elements_.clear();
    members_.clear();
    giveBackScratch(std::move(scratch_));
  }

  // Parses one value and returns the first hold on its document. With the reader's own stream,
  // nothing but whitespace may follow; with an outside stream the position is left right behind
  // the value.
  SharedPtr<JsonValue> document() {
    JsonValue* v = nullptr;
    try {
      v = value(0);
      if (reader_.readsOwnStream()) {
        skipWhitespace();
        if (p_ < end_) fail("Trailing bytes after JSON");
      }
    } catch (rdr::EndOfStream&) {
      // Running out of data inside a value surfaces as EndOfStream from refill() and is turned
      // into a JsonException here, so callers see one kind of error for bad text.
      sync();
      fail("Truncated JSON");
    }
    sync();
    return JsonValue::share(v);
  }

 private:
  [[noreturn]] void fail(const char* what) {
    sync();
    throw JsonException(1, "%s at line %d", what, reader_.line);
  }

  void sync() {
    // The stream may have changed its window while a refill failed; p_ is handed back only if it
    // still lies inside the current one.
    if (p_ >= in_.getPtr() && p_ <= in_.getEnd()) in_.setPtr(p_);
  }

  // Makes a byte available; throws EndOfStream at the end of the data.
  void refill() {
    // The stream must learn what has been consumed before it is asked for more. It may then move
    // or replace its buffer, so both pointers are read again and older pointers into the window
    // are void.
    in_.setPtr(p_);
    in_.check(true, 1);
    p_ = in_.getPtr();
    end_ = in_.getEnd();
  }
  // Whether a byte is available, without throwing at the end of the data.
  bool more() {
    // Lets a value end at the end of the data: a number such as 42 as the whole text is complete
    // there and not truncated.
    if (p_ < end_) return true;
    try {
      refill();
    } catch (rdr::EndOfStream&) {
      return false;
    }
    return p_ < end_;
  }
  uint8_t peek() {
    if (p_ == end_) refill();
    return *p_;
  }
  uint8_t take() {
    if (p_ == end_) refill();
    return *p_++;
  }

  // Skips whitespace; an end of the data here is left to the caller.
  void skipWhitespace() {
    for (;;) {
      while (p_ < end_) {
        uint8_t c = *p_;
        if (c == '\n') {
          ++reader_.line;
        } else if (c != ' ' && c != '\t' && c != '\r') {
          return;
        }
        ++p_;
      }
      if (!more()) return;
    }
  }

  // Reads one value of any kind. The peek() makes the first byte available without consuming it,
  // which literal() relies on when it reads *p_ directly. Any other first byte goes to number(),
  // which refuses what does not start a number.
  JsonValue* value(int depth) {
    if (depth >= kMaxDepth) fail("Unsupported nesting");
    skipWhitespace();
    switch (peek()) {
      case '"':
        return string();
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case 'f':
      case 'n':
      case 't':
        return literal();
      default:
        return doc_->make<JsonNumber>(number());
    }
  }

  // The first letter fixes how many bytes to read, 5 for f and otherwise 4. Bytes right behind the
  // word are not looked at: in "truex" the x is left for the caller to refuse.
  JsonValue* literal() {
    char word[5];
    size_t n = *p_ == 'f' ? 5 : 4;
    for (size_t i = 0; i < n; ++i) word[i] = static_cast<char>(take());
    std::string_view w(word, n);
    if (w == "true") return doc_->make<JsonBool>(true);
    if (w == "null") return doc_->make<JsonNull>();
    if (w == "false") return doc_->make<JsonBool>(false);
    fail("Bad value");
  }

  int64_t number() {
    uint8_t c = take();
    bool negative = c == '-';
    if (negative) c = take();
    uint64_t acc;
    if (c >= '1' && c <= '9') {
      acc = c - '0';
    } else if (c == '0' && !negative) {
      // Zero takes no further digits: for 012 the loop below stops at the 1, and the caller then
      // fails on the leftover 12. The form -0 is refused.
      acc = 0;
    } else {
      fail("Bad value");
    }
    // The negative range reaches one further, to 9223372036854775808.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (;;) {
      if (p_ == end_ && !more()) break;
      c = *p_;
      if (c == '.' || c == 'e' || c == 'E') fail("Unsupported number");
      if (c < '0' || c > '9' || acc == 0) break;
      ++p_;
      unsigned digit = c - '0';
      // Guards the multiplication, and the next test guards the addition. After 922337203685477580
      // the product is 9223372036854775800: a final 7 fits either sign, a final 8 only passes the
      // negative limit.
      if (acc > 922337203685477580ULL) fail("Unsupported number");
      acc *= 10;
      if (acc > limit - digit) fail("Unsupported number");
      acc += digit;
    }
    // Negating in unsigned arithmetic also covers 2^63, which becomes INT64_MIN; negating it as a
    // signed value would overflow.
    return negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
  }

  // Reads exactly four hex digits of either case, most significant first: 00E9 gives 14 * 16 + 9 =
  // 233.
  unsigned hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t c = take();
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        fail("Bad string hex escape");
      }
      v = v * 16 + d;
    }
    return v;
  }

  // Collects a string's bytes in buf_; answers a string_view of them.
  std::string_view stringBytes() {
    if (take() != '"') fail("Bad string");
    // Fast path: a run without escapes inside the window is used in place.
    const uint8_t* start = p_;
    uint8_t high = 0;
    const uint8_t* q = plainRun(p_, end_, high);
    if (q < end_ && *q == '"') {
      p_ = q + 1;
      std::string_view text(reinterpret_cast<const char*>(start), static_cast<size_t>(q - start));
      return high & 0x80 ? check(text) : text;  // ASCII needs no further check
    }
    // The run met an escape, a control byte or the end of the window. p_ still stands just behind
    // the opening quote, so the string is collected again from its start.
    buf_.clear();
    for (;;) {
      if (p_ == end_) refill();
      uint8_t high = 0;
      const uint8_t* r = plainRun(p_, end_, high);
      buf_.append(reinterpret_cast<const char*>(p_), static_cast<size_t>(r - p_));
      p_ = r;
      // The run reached the end of the window, not a special byte, so the loop refills and goes
      // on. What was read so far is already in buf_.
      if (p_ == end_) continue;
      uint8_t b = *p_++;
      if (b == '"') break;
      if (b == 0) fail("Unsupported string");
      if (b < 0x20) fail("Bad string");
      escape();
    }
    return check(buf_);
  }

  // The end of the run of bytes that need no attention: no quotation mark,
  // backslash or control byte. high collects the bits of the bytes passed.
  static const uint8_t* plainRun(const uint8_t* q, const uint8_t* end, uint8_t& high) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i controlMax = _mm_set1_epi8(0x1F);
    __m128i seen = _mm_setzero_si128();
    while (end - q >= 16) {
      // The unsigned maximum of a byte and 0x1F equals 0x1F only for 0 to 0x1F, so this finds
      // control bytes without mistaking bytes from 0x80 up for negative ones.
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      __m128i stop =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                       _mm_cmpeq_epi8(_mm_max_epu8(x, controlMax), controlMax));
      int mask = _mm_movemask_epi8(stop);
      if (mask) {
        // The lowest set bit is the first byte that stops the run: a mask of 0x50 has bits 4 and 6
        // set, so the hit is q + 4. Only bytes before it go into high, as those behind a closing
        // quote belong to other text.
        const uint8_t* hit = q + __builtin_ctz(static_cast<unsigned>(mask));
        if (_mm_movemask_epi8(seen)) high |= 0x80;
        for (; q < hit; ++q) high |= *q;
        return hit;
      }
      seen = _mm_or_si128(seen, x);
      q += 16;
    }
    if (_mm_movemask_epi8(seen)) high |= 0x80;
#endif
    // Takes the last bytes, fewer than 16, so that no load reads past end; without SSE2 it does
    // the whole run.
    for (; q < end && *q != '"' && *q != '\\' && *q >= 0x20; ++q) high |= *q;
    return q;
  }

  // Raw NULs and their escapes are refused on the way; what is left to check
  // is the UTF-8 form, escaped characters included.
  std::string_view check(std::string_view s) {
    if (!isValidUtf8(s.data(), s.data() + s.size())) fail("Bad string");
    return s;
  }

  // Decodes one escape into buf_; the backslash is already consumed.
  void escape() {
    uint8_t e = take();
    switch (e) {
      case '"':
      case '/':
      case '\\':
        buf_.push_back(static_cast<char>(e));
        return;
      case 'b':
        buf_.push_back('\b');
        return;
      case 'f':
        buf_.push_back('\f');
        return;
      case 'n':
        buf_.push_back('\n');
        return;
      case 'r':
        buf_.push_back('\r');
        return;
      case 't':
        buf_.push_back('\t');
        return;
      case 'u':
        break;
      default:
        fail("Bad string");
    }
    uint32_t v = hex4();
    // Texts are kept as NUL-terminated strings, so an escaped NUL would cut the value short.
    if (v == 0) fail("Unsupported string");
    if (v >= 0xDC00 && v <= 0xDFFF) fail("Illegal low surrogate");
    if (v >= 0xD800 && v <= 0xDBFF) {
      if (take() != '\\' || take() != 'u') fail("Unterminated surrogate pair");
      uint32_t w = hex4();
      if (w < 0xDC00 || w > 0xDFFF) fail("Unterminated surrogate pair");
      // Joins the two halves: D83D and DE00 give 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. The
      // checks above keep the result within 0x10FFFF, so four bytes of UTF-8 are enough.
      v = (v - 0xD800) * 0x400 + (w - 0xDC00) + 0x10000;
    }
    char out[4];
    char* o = out;
    if (v < 0x80) {
      *o++ = static_cast<char>(v);
    } else {
      utf8Encode(v, o);
    }
    buf_.append(out, static_cast<size_t>(o - out));
  }

  // The String adopts memory in the arena. That works because a document's values are never
  // destroyed one by one, so it never tries to free that memory.
  JsonValue* string() { return doc_->make<JsonString>(String::adopt(doc_->text(stringBytes()))); }

  // Moves the items above base from a stack into one exactly sized block.
  template <typename T>
  void takeItems(JsonList<T>& list, std::vector<T>& stack, size_t base) {
    // In [1,[2,3],4] the inner array starts at base 1, takes 2 and 3, and cuts the stack back to
    // the 1 of the outer array. Empty containers return earlier, so n is at least 1. Capacity
    // equals size, so a later insertion has to grow the list.
    size_t n = stack.size() - base;
    list.data_ = static_cast<T*>(doc_->allocate(n * sizeof(T)));
    std::memcpy(list.data_, stack.data() + base, n * sizeof(T));
    list.size_ = list.capacity_ = static_cast<uint32_t>(n);
    stack.resize(base);
  }

  // Containers collect their items on stacks shared by all levels and take
  // them in one exactly sized block when they close.
  JsonValue* array(int depth) {
    take();
    auto* a = doc_->make<JsonArray>();
    skipWhitespace();
    if (peek() == ']') {
      ++p_;
      return a;
    }
    size_t base = elements_.size();
    for (;;) {
      // A trailing comma is refused here, as value() then meets the closing bracket. The element
      // is pushed only once it is complete, because nested arrays use the same stack above the
      // current top.
      JsonValue* v = value(depth + 1);
      elements_.push_back(v);
      skipWhitespace();
      uint8_t c = take();
      if (c == ']') break;
      if (c != ',') fail("Bad array");
      skipWhitespace();
    }
    takeItems(a->elements_, elements_, base);
    return a;
  }

  JsonValue* object(int depth) {
    take();
    auto* o = doc_->make<JsonObject>();
    skipWhitespace();
    if (peek() == '}') {
      ++p_;
      return o;
    }
    size_t base = members_.size();
    // Large objects find duplicate names through a set of the names so far.
    std::unordered_set<std::string_view> names;
    for (;;) {
      std::string_view name = stringBytes();
      // The name must be copied before the next byte is read, since a refill or the value's own
      // strings would overwrite the bytes behind the view.
      JsonName owned{doc_->text(name), static_cast<uint32_t>(name.size())};
      skipWhitespace();
      if (take() != ':') fail("Bad object");
      if (duplicate(base, names, std::string_view(owned.text, owned.size)))
        fail("Unsupported object");
      skipWhitespace();
      JsonValue* v = value(depth + 1);
      members_.push_back(JsonMember{owned, v});
      skipWhitespace();
      uint8_t c = take();
      if (c == '}') break;
      if (c != ',') fail("Bad object");
      skipWhitespace();
    }
    takeItems(o->members_, members_, base);
    return o;
  }

  // Compares with the first 16 names one by one. The 17th name finds the set empty, fills it with
  // those 16 and inserts itself; from then on each name is checked and recorded by a single
  // insert. Since the caller adds the member later, a name is never compared with itself.
  bool duplicate(size_t base, std::unordered_set<std::string_view>& names, std::string_view name) {
    constexpr size_t kLinear = 16;
    size_t count = members_.size() - base;
    if (count < kLinear) {
      for (size_t i = base; i < members_.size(); ++i)
        if (members_[i].name.size == name.size() &&
            std::memcmp(members_[i].name.text, name.data(), name.size()) == 0)
          return true;
      return false;
    }
    if (names.empty())
      for (size_t i = base; i < members_.size(); ++i)
        names.insert(std::string_view(members_[i].name.text, members_[i].name.size));
    // Member names lie in the arena and stay put while the stack grows.
    return !names.insert(name).second;
  }

  struct Scratch {
    std::string buf;
    std::vector<JsonValue*> elements;
    std::vector<JsonMember> members;
  };

  // One set of stacks per thread, taken by the outermost parse running there.
  static std::unique_ptr<Scratch> takeScratch() {
    // Moving the cached set out leaves null behind, so a parse started on the same thread while
    // this one runs gets stacks of its own.
    std::unique_ptr<Scratch>& cached = cachedScratch();
    return cached ? std::move(cached) : std::make_unique<Scratch>();
  }
  static void giveBackScratch(std::unique_ptr<Scratch> s) {
    constexpr size_t kKeep = 1 << 16;  // items; larger stacks are not kept
    if (s->elements.capacity() > kKeep || s->members.capacity() > kKeep) return;
    cachedScratch() = std::move(s);
  }
  static std::unique_ptr<Scratch>& cachedScratch() {
    static thread_local std::unique_ptr<Scratch> cached;
    return cached;
  }

  JsonReader& reader_;
  rdr::InStream& in_;
  // The next unread byte. It runs ahead of the stream's own position until refill() or sync()
  // hands it back.
  const uint8_t* p_;
  const uint8_t* end_;
  std::unique_ptr<Scratch> scratch_;
  std::string& buf_;
  std::vector<JsonValue*>& elements_;
  std::vector<JsonMember>& members_;
  JsonDocument* doc_;
};

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A lower-cased copy of [s, e) without surrounding white space.
std::string trimmedLower(const char* s, const char* e) {
  while (s < e && isSpace(*s)) ++s;
  while (e > s && isSpace(e[-1])) --e;
  std::string out(s, static_cast<size_t>(e - s));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Accepts application/json alone or with charset=utf-8 as its one parameter, in any letter case,
// so "Application/JSON; Charset=UTF-8" passes. Everything behind the first semicolon is compared
// as a whole, so a second parameter or a bare trailing semicolon is refused.
void checkContentType(const char* contentType) {
  if (std::strcmp(contentType, "application/json") == 0) return;
  const char* end = contentType + std::strlen(contentType);
  const char* semi = std::strchr(contentType, ';');
  std::string type = trimmedLower(contentType, semi ? semi : end);
  bool ok = type == "application/json";
  if (ok && semi) ok = trimmedLower(semi + 1, end) == "charset=utf-8";
  if (!ok) throw JsonException(1, "Unknown Content-Type '%s'", contentType);
}

// Writes through the stream's window; TextWriter's NUL is restored at the end
// of each value.
class Out {
 public:
  explicit Out(rdr::TextWriter& w) : w_(w), s_(w.stream()) {}
  ~Out() { w_.append("", 0); }

  void bytes(const char* p, size_t n) { s_.writeBytes(p, static_cast<int32_t>(n)); }
  void text(const char* p) { bytes(p, std::strlen(p)); }
  void byte(char c) { s_.writeU8(static_cast<uint8_t>(c)); }
  void spaces(int n) {
    static const char kSpaces[] =
        "                                                                ";
    while (n > 0) {
      int k = n < 64 ? n : 64;
      bytes(kSpaces, static_cast<size_t>(k));
      n -= k;
    }
  }
  void newline(int indent) {
    byte('\n');
    spaces(indent);
  }
  // Writes the digits backwards from the end of the buffer. The magnitude is unsigned so that
  // INT64_MIN has one, and the loop runs at least once so that 0 gives a digit. The longest result
  // takes 20 characters.
  void integer(int64_t v) {
    char buf[24];
    char* e = buf + sizeof buf;
    char* p = e;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      *--p = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    bytes(p, static_cast<size_t>(e - p));
  }
  void unicodeEscape(uint32_t u) {
    static const char kHex[] = "0123456789ABCDEF";
    char e[6] = {'\\',        'u', kHex[(u >> 12) & 15], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15],
                 kHex[u & 15]};
    bytes(e, 6);
  }

  // The text as a quoted string. Text that is not valid UTF-8 is an error:
  // writing part of it would hand on a silently shortened value.
  void quoted(const char* s) {
    byte('"');
    const char* p = s;
    for (;;) {
      const char* run = p;
      while (static_cast<uint8_t>(*p) >= 0x20 && static_cast<uint8_t>(*p) < 0x7F && *p != '"' &&
             *p != '\\')
        ++p;
      if (p > run) bytes(run, static_cast<size_t>(p - run));
      uint8_t c = static_cast<uint8_t>(*p);
      if (c == 0) break;
      ++p;
      switch (c) {
        case '"':
          bytes("\\\"", 2);
          continue;
        case '\\':
          bytes("\\\\", 2);
          continue;
        case '\n':
          bytes("\\n", 2);
          continue;
        case '\r':
          bytes("\\r", 2);
          continue;
        case '\t':
          bytes("\\t", 2);
          continue;
        default:
          break;
      }
      if (c < 0x80) {
        unicodeEscape(c);  // the other controls and DEL
        continue;
      }
      // p is already past the lead byte and the decoder moves it on, so start keeps the place for
      // copying the character unchanged and for the offset in the error.
      const char* start = p - 1;
      // The NUL at the end stops the decoder like any bad continuation byte.
      int32_t cp = utf8Decode(c, p, 4);
      if (cp < 0)
        throw BadUtf8(1, "Invalid UTF-8 in JSON text at byte %d", static_cast<int>(start - s));
      if (cp > 0xFFFF) {
        // Characters above 0xFFFF are written as a surrogate pair: 0x1F600 gives 0xD800 + 0x3D =
        // D83D and 0xDC00 + 0x200 = DE00. Other non-ASCII characters are copied as UTF-8.
        unicodeEscape(0xD800 + ((static_cast<uint32_t>(cp) - 0x10000) >> 10));
        unicodeEscape(0xDC00 + (static_cast<uint32_t>(cp) & 0x3FF));
      } else {
        bytes(start, static_cast<size_t>(p - start));
      }
    }
    byte('"');
  }

 private:
  rdr::TextWriter& w_;
  rdr::OutStream& s_;
};

void writeValue(Out& out, const JsonValue& v, int indent);

}  // namespace

JsonValue::~JsonValue() = default;
JsonNumber::~JsonNumber() = default;
JsonBool::~JsonBool() = default;
JsonNull::~JsonNull() = default;
JsonString::~JsonString() = default;
// A value of a document is never destroyed on its own: the document frees
// its arena whole. Values made with new let go of what they hold.
JsonObject::~JsonObject() {
  if (doc_) return;
  for (const JsonMember& m : members_) {
    // For an object without a document holdsCounted() is true for any child, so each member
    // carries one hold to drop.
    release(m.value);
    delete[] m.name.text;
  }
  // The list block comes from realloc in growList() and the names from new[] in copyText(), so
  // each goes back by its own route.
  std::free(members_.data_);
}

JsonArray::~JsonArray() {
  if (doc_) return;
  for (JsonValue* e : elements_) release(e);
  std::free(elements_.data_);
}

// Called while the document is being deleted. Members of that same document are passed over: they
// carry no hold, and releasing them would count down a document that is already going.
void JsonObject::releaseForeign() {
  for (const JsonMember& m : members_)
    if (holdsCounted(m.value)) release(m.value);
}

void JsonArray::releaseForeign() {
  for (JsonValue* e : elements_)
    if (holdsCounted(e)) release(e);
}

JsonNumber& JsonValue::asNumber() { throw JsonException::typeMismatch(); }
JsonBool& JsonValue::asBool() { throw JsonException::typeMismatch(); }
JsonNull& JsonValue::asNull() { throw JsonException::typeMismatch(); }
JsonString& JsonValue::asString() { throw JsonException::typeMismatch(); }
JsonObject& JsonValue::asObject() { throw JsonException::typeMismatch(); }
JsonArray& JsonValue::asArray() { throw JsonException::typeMismatch(); }

// The returned holder is made before the parser is destroyed, so ~JsonParser finds the document
// held and leaves it alone.
SharedPtr<JsonValue> JsonValue::parse(JsonReader& reader, const char* contentType) {
  if (contentType) checkContentType(contentType);
  JsonParser parser(reader);
  return parser.document();
}

String JsonValue::formatText(const MBuf& bytes, const char* contentType) {
  try {
    JsonReader reader(bytes);
    SharedPtr<JsonValue> v = parse(reader, contentType);
    return toString(*v);
  } catch (Exception& e) {
    return strFormat("<not JSON-encoded data: %s>", e.msg());
  }
}

String JsonValue::toString(const JsonValue& value) {
  rdr::MemOutStream out;
  rdr::TextWriter w(out);
  value.write(w, 0);
  String s;
  out.releaseString(s);
  return s;
}

// Goes through text, so the copy is bound by the parser's rules: a tree built by hand with more
// than 33 levels can be written but not copied.
SharedPtr<JsonValue> JsonValue::copy(const JsonValue& value) {
  String text = toString(value);
  JsonReader reader(text.get(), static_cast<int32_t>(text.length()));
  return parse(reader);
}

// The result shares the hold of value and merely points at it as an object. value must not be
// null, and another kind throws the type mismatch.
SharedPtr<JsonObject> JsonValue::objectPtr(const SharedPtr<JsonValue>& value) {
  return SharedPtr<JsonObject>(value, &value->asObject());
}

SharedPtr<JsonArray> JsonValue::arrayPtr(const SharedPtr<JsonValue>& value) {
  return SharedPtr<JsonArray>(value, &value->asArray());
}

// Text that is not a time gives the same error as a value that is not a string; getBytes() does
// likewise for bad Base64.
int64_t JsonValue::getTime() {
  int64_t t;
  if (!tryParseIsoTime(t, asString().get())) throw JsonException::typeMismatch();
  return t;
}

MBuf JsonValue::getBytes() {
  MBuf out;
  if (!base64Decode(asString().get(), out)) throw JsonException::typeMismatch();
  return out;
}

// Both bounds are inclusive.
int64_t JsonNumber::get(int64_t min, int64_t max) const {
  if (value_ < min || value_ > max)
    throw JsonException(1, "Unexpected value: %lld out of range [%lld,%lld]",
                        static_cast<long long>(value_), static_cast<long long>(min),
                        static_cast<long long>(max));
  return value_;
}

// Clamps to the 32-bit range and does not throw: 3000000000 gives 2147483647.
int32_t JsonNumber::getInt() const {
  if (value_ > INT32_MAX) return INT32_MAX;
  if (value_ < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value_);
}

// Counts bytes, not characters; a negative max counts as 0.
void JsonString::checkLength(int max) const {
  if (length() > static_cast<size_t>(max < 0 ? 0 : max))
    throw Exception("Unexpected value: string too long");
}

namespace {

void writeValue(Out& out, const JsonValue& v, int indent) {
  switch (v.kind()) {
    case JsonKind::kNumber:
      out.integer(static_cast<const JsonNumber&>(v).value());
      return;
    case JsonKind::kString:
      out.quoted(static_cast<const JsonString&>(v).c_str());
      return;
    case JsonKind::kBool:
      out.text(static_cast<const JsonBool&>(v).value() ? "true" : "false");
      return;
    case JsonKind::kNull:
      out.text("null");
      return;
    case JsonKind::kObject: {
      out.byte('{');
      bool first = true;
      for (const JsonMember& m : static_cast<const JsonObject&>(v).members()) {
        if (!first) out.byte(',');
        first = false;
        out.newline(indent + 2);
        out.quoted(m.name.c_str());
        out.byte(':');
        writeValue(out, *m.value, indent + 2);
      }
      // The closing brace goes on a line of its own at the outer indent, but only if there were
      // members; an empty object stays {}. Arrays below do the same.
      if (!first) out.newline(indent);
      out.byte('}');
      return;
    }
    case JsonKind::kArray: {
      out.byte('[');
      bool first = true;
      for (const JsonValue* e : static_cast<const JsonArray&>(v).elements()) {
        if (!first) out.byte(',');
        first = false;
        out.newline(indent + 2);
        writeValue(out, *e, indent + 2);
      }
      if (!first) out.newline(indent);
      out.byte(']');
      return;
    }
  }
}

}  // namespace

void JsonNumber::write(rdr::TextWriter& w, int) const {
  Out out(w);
  out.integer(value_);
}

void JsonBool::write(rdr::TextWriter& w, int) const {
  Out out(w);
  out.text(value_ ? "true" : "false");
}

void JsonNull::write(rdr::TextWriter& w, int) const {
  Out out(w);
  out.text("null");
}

void JsonString::write(rdr::TextWriter& w, int) const {
  Out out(w);
  out.quoted(c_str());
}

void JsonObject::write(rdr::TextWriter& w, int indent) const {
  // A single Out serves the whole tree below, so the terminating NUL is put back once at the end
  // and not after every nested value.
  Out out(w);
  writeValue(out, *this, indent);
}

void JsonArray::write(rdr::TextWriter& w, int indent) const {
  Out out(w);
  writeValue(out, *this, indent);
}

namespace {

// Room for one more item: in the arena for a value of a document (the old
// block stays there), else on the heap.
template <typename T>
void growList(JsonDocument* doc, T*& data, uint32_t size, uint32_t& capacity) {
  if (size < capacity) return;
  // Capacity goes 0, 4, 8 and so on. A parsed list starts full, so adding to one of 3 items makes
  // room for 6.
  uint32_t n = capacity ? capacity * 2 : 4;
  if (doc) {
    T* d = static_cast<T*>(doc->allocate(n * sizeof(T)));
    if (size) std::memcpy(d, data, size * sizeof(T));
    data = d;
  } else {
    // With no list yet data is null and realloc acts like malloc. On failure the old block is kept
    // and the list is unchanged.
    T* d = static_cast<T*>(std::realloc(data, n * sizeof(T)));
    if (!d) throw std::bad_alloc();
    data = d;
  }
  capacity = n;
}

}  // namespace

// Searches in order, and a null name counts as the empty one. strcmp is enough, as names hold no
// NUL. The iterator points into the list block, so set() and remove() may make it void.
JsonObject::Members::const_iterator JsonObject::findMember(const char* name) const {
  const char* wanted = name ? name : "";
  for (auto it = members_.begin(); it != members_.end(); ++it)
    if (std::strcmp(it->name.text, wanted) == 0) return it;
  return members_.end();
}

// A missing member gives an empty pointer, where get() throws.
SharedPtr<JsonValue> JsonObject::find(const char* name) const {
  auto it = findMember(name);
  return it == members_.end() ? SharedPtr<JsonValue>() : share(it->value);
}

SharedPtr<JsonValue> JsonObject::get(const char* name) const {
  auto it = findMember(name);
  if (it == members_.end())
    throw JsonException(1, "JSON object property '%s' not found", name ? name : "");
  return share(it->value);
}

// Returns a bare pointer without a hold, valid only while the object keeps the member. A missing
// member and one of another kind both give null, whereas getArray() throws for either.
JsonArray* JsonObject::findArray(const char* name) const {
  auto it = findMember(name);
  if (it == members_.end()) return nullptr;
  JsonValue* v = it->value;
  return v->kind() == JsonKind::kArray ? static_cast<JsonArray*>(v) : nullptr;
}

SharedPtr<JsonArray> JsonObject::getArray(const char* name) const { return arrayPtr(get(name)); }

void JsonObject::set(const char* name, SharedPtr<JsonValue> value) {
  // A null pointer is not a JSON null; that takes a JsonNull value.
  PLAT_ASSERT(value.get());
  JsonValue* v = value.get();
  // The new value is retained before the old one is released, so setting a member to the value it
  // already has cannot free it. A value of the same document gets no hold, since that would keep
  // the document alive from within.
  if (holdsCounted(v)) {
    retain(v);
    markForeign();
  }
  auto it = findMember(name);
  if (it != members_.end()) {
    JsonMember& m = members_.data_[it - members_.begin()];
    JsonValue* old = m.value;
    m.value = v;
    if (holdsCounted(old)) release(old);
    return;
  }
  const char* wanted = name ? name : "";
  std::string_view text(wanted, std::strlen(wanted));
  JsonName n{doc_ ? doc_->text(text) : copyText(text), static_cast<uint32_t>(text.size())};
  growList(doc_, members_.data_, members_.size_, members_.capacity_);
  members_.data_[members_.size_++] = JsonMember{n, v};
}

// The new value starts with one hold, owned by the temporary SharedPtr. set() adds the object's
// hold, and the end of the temporary leaves just that one.
void JsonObject::setString(const char* name, const char* text) {
  set(name, SharedPtr<JsonValue>(new JsonString(text)));
}

void JsonObject::setNumber(const char* name, int64_t value) {
  set(name, SharedPtr<JsonValue>(new JsonNumber(value)));
}

void JsonObject::remove(const char* name) {
  auto it = findMember(name);
  if (it == members_.end()) return;
  size_t at = static_cast<size_t>(it - members_.begin());
  // The member is copied out first because the move overwrites its slot. Removing b from a, b, c
  // moves one item and keeps the order. The value is released last, when the list is consistent
  // again.
  JsonMember m = members_.data_[at];
  std::memmove(members_.data_ + at, members_.data_ + at + 1,
               (members_.size_ - at - 1) * sizeof(JsonMember));
  --members_.size_;
  if (!doc_) delete[] m.name.text;
  if (holdsCounted(m.value)) release(m.value);
}

SharedPtr<JsonValue> JsonArray::get(int index) const {
  if (index < 0 || index >= size()) throw JsonException(1, "JSON array index %d not found", index);
  return share(elements_[static_cast<size_t>(index)]);
}

// The caller hands over one counted hold. It is kept for an outside value and given back for a
// value of the array's own document.
void JsonArray::addHeld(JsonValue* value) {
  if (holdsCounted(value))
    markForeign();
  else
    release(value);  // the document holds it already
  growList(doc_, elements_.data_, elements_.size_, elements_.capacity_);
  elements_.data_[elements_.size_++] = value;
}

// The hold of the unique_ptr passes to the array, so nothing is counted here.
void JsonArray::add(std::unique_ptr<JsonValue> value) {
  PLAT_ASSERT(value);
  addHeld(value.release());
}

// The SharedPtr drops its own hold when the call ends, so the array needs an additional one.
void JsonArray::add(SharedPtr<JsonValue> value) {
  PLAT_ASSERT(value.get());
  retain(value.get());
  addHeld(value.get());
}

// An element that is not a string throws the type mismatch, and no partial list is returned.
std::vector<String> JsonArray::toStrings() const {
  std::vector<String> out;
  out.reserve(elements_.size());
  for (JsonValue* e : elements_) out.emplace_back(e->asString().get());
  return out;
}

StringSet JsonArray::toStringSet() const {
  StringSet out;
  for (JsonValue* e : elements_) out.insert(String(e->asString().get()));
  return out;
}

// Each text becomes a value counted on its own, even when the array belongs to a document; the
// first one then puts the array on the document's foreign list.
void JsonArray::addStrings(const std::vector<String>& texts) {
  for (const String& t : texts) add(std::make_unique<JsonString>(t.get()));
}

void JsonArray::addStringSet(const StringSet& texts) {
  for (const String& t : texts) add(std::make_unique<JsonString>(t.get()));
}

}  // namespace plat
