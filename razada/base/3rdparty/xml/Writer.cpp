#include "xml/Writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/Assert.h"
#include "plat/Utf8.h"

namespace xml {

namespace {

const char* entityFor(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    default:
      return nullptr;
  }
}

// Measures (out == null) or writes a tree; the two passes take the same steps.
class TreeWriter {
 public:
  explicit TreeWriter(char* out) : out_(out) {}

  size_t length() const { return n_; }

  void node(const NodeData* d, int level) {
    size_t contentCount = d->children.size() + d->texts.size() + d->rawSections.size();
    int inner = level;
    if (level >= 0 && contentCount == 1 && d->texts.size() == 1 && !d->isDeclaration) inner = -2;
    bool named = d->name && *d->name;
    if (named) {
      tabs(level);
      put('<');
      if (d->isDeclaration) put('?');
      put(d->name);
      put(' ');
      for (const Attribute& a : d->attributes) {
        if (!a.name || !*a.name) continue;
        put(a.name);
        if (a.value) {
          put("=\"");
          escaped(a.value);
          put('"');
        }
        put(' ');
      }
      if (d->isDeclaration) {
        replaceLast('?');
        put('>');
        if (level != -1) put('\n');
      } else if (contentCount > 0) {
        replaceLast('>');
        if (inner >= 0) put('\n');
      } else {
        takeBack();
      }
    }
    int childLevel = inner == -1 ? -1 : named && !d->isDeclaration ? inner + 1 : inner;
    for (int32_t o : d->order) {
      size_t i = static_cast<size_t>(o >> 2);
      switch (o & 3) {
        case kEntryText: {
          const char* t = d->texts[i];
          if (escapedLength(t) == 0) break;
          if (inner >= 0) tabs(inner + 1);
          escaped(t);
          if (inner >= 0) put('\n');
          break;
        }
        case kEntryRawSection: {
          const RawSection& r = d->rawSections[i];
          if (inner != -1) tabs(inner + 1);
          if (r.openTag) put(r.openTag);
          if (r.value) put(r.value);
          if (r.closeTag) put(r.closeTag);
          if (inner != -1) put('\n');
          break;
        }
        default:
          node(d->children[i].data(), childLevel);
          break;
      }
    }
    if (!named || d->isDeclaration) return;
    if (contentCount > 0) {
      if (inner >= 0) tabs(inner);
      put("</");
      put(d->name);
      put('>');
      if (inner != -1) put('\n');
    } else {
      put("/>");
      if (level != -1) put('\n');
    }
  }

 private:
  void put(char c) {
    if (out_) out_[n_] = c;
    ++n_;
  }
  void put(const char* s) {
    size_t len = std::strlen(s);
    if (out_) std::memcpy(out_ + n_, s, len);
    n_ += len;
  }
  void tabs(int count) {
    for (int k = 0; k < count; ++k) put('\t');
  }
  void replaceLast(char c) {
    if (out_) out_[n_ - 1] = c;
  }
  void takeBack() { --n_; }
  void escaped(const char* s) {
    if (out_) {
      escapeInto(out_ + n_, s);
      n_ += std::strlen(out_ + n_);
    } else {
      n_ += escapedLength(s);
    }
  }

  char* out_;
  size_t n_ = 0;
};

}  // namespace

size_t escapedLength(const char* text) {
  if (!text) return 0;
  const uint8_t* lengths = currentCharLengths();
  size_t n = 0;
  for (const char* p = text; *p;) {
    const char* next = nextChar(lengths, p);
    const char* e = next - p == 1 ? entityFor(*p) : nullptr;
    n += e ? std::strlen(e) : static_cast<size_t>(next - p);
    p = next;
  }
  return n;
}

char* escapeInto(char* dest, const char* text) {
  char* out = dest;
  if (text) {
    const uint8_t* lengths = currentCharLengths();
    for (const char* p = text; *p;) {
      const char* next = nextChar(lengths, p);
      const char* e = next - p == 1 ? entityFor(*p) : nullptr;
      if (e) {
        size_t len = std::strlen(e);
        std::memcpy(out, e, len);
        out += len;
      } else {
        std::memcpy(out, p, static_cast<size_t>(next - p));
        out += next - p;
      }
      p = next;
    }
  }
  *out = 0;
  return dest;
}

EscapeBuffer::~EscapeBuffer() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

const char* EscapeBuffer::escape(const char* text) {
  plat::String repaired;
  if (text && !plat::isValidUtf8(text)) {
    repaired = plat::toValidUtf8(text);
    text = repaired.get();
  }
  size_t len = escapedLength(text);
  PLAT_ASSERT(len < INT32_MAX);
  if (static_cast<int64_t>(len) >= capacity_) {
    std::free(data_);
    data_ = static_cast<char*>(allocBytes(len + 1));
    capacity_ = static_cast<int32_t>(len + 1);
  }
  return escapeInto(data_, text);
}

char* Node::toText(int format, int* length) const {
  if (!d_) {
    if (length) *length = 0;
    return nullptr;
  }
  int level = format != 0 && globalOptions().dropWhitespace ? 0 : -1;
  TreeWriter measure(nullptr);
  measure.node(d_, level);
  size_t n = measure.length();
  PLAT_ASSERT(n < INT32_MAX);
  char* text = static_cast<char*>(allocBytes(n + 1));
  TreeWriter fill(text);
  fill.node(d_, level);
  text[n] = 0;
  if (length) *length = static_cast<int>(n);
  return text;
}

int Node::writeFile(const char* path, const char* encodingName, int format) const {
  if (!d_) return kOk;
  FILE* f = std::fopen(path, "wbe");
  if (!f) return kErrCannotOpenForWriting;
  bool ok = true;
  CharEncoding encoding = globalOptions().encoding;
  if (encoding == kEncodingUtf8) ok = std::fwrite("\xEF\xBB\xBF", 1, 3, f) == 3;
  bool hasDeclaration =
      d_->isDeclaration || (!d_->name && !d_->children.empty() && d_->children[0].isDeclaration());
  if (ok && !hasDeclaration) {
    const char* name = encoding == kEncodingShiftJis ? "SHIFT-JIS"
                       : encoding == kEncodingUtf8   ? "utf-8"
                       : encodingName                ? encodingName
                                                     : "ISO-8859-1";
    ok = std::fprintf(f, "<?xml version=\"1.0\" encoding=\"%s\"?>\n", name) > 0;
  }
  if (ok) {
    int n = 0;
    char* text = toText(format, &n);
    ok = std::fwrite(text, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
    freeText(text);
  }
  if (std::fclose(f) != 0) ok = false;
  return ok ? kOk : kErrCannotWrite;
}

}  // namespace xml
