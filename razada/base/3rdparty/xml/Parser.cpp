#include "xml/Parser.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "plat/DString.h"
#include "plat/Utf8.h"

namespace xml {

namespace {

enum TokenKind {
  kTokEnd,
  kTokText,
  kTokQuoted,
  kTokShortClose,
  kTokRawStart,
  kTokDeclStart,
  kTokEndTagStart,
  kTokTagStart,
  kTokEquals,
  kTokTagEnd,
};

struct Token {
  TokenKind kind;
  const char* start;
  size_t length;
  int marker;
};

struct Marker {
  const char* const* open;
  size_t openLength;
  const char* const* close;
};

enum { kMarkerCdata, kMarkerDoctype, kMarkerComment, kMarkerPre };

const Marker kMarkers[] = {
    {&kCdataOpen, 9, &kCdataClose},
    {&kDoctypeOpen, 9, &kDoctypeClose},
    {&kCommentOpen, 4, &kCommentClose},
    {&kPreOpen, 5, &kPreClose},
};

inline bool isDelimiter(char c) {
  return isWhitespace(c) || c == '/' || c == '<' || c == '=' || c == '>';
}

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether the text at p begins with the name (ASCII case ignored) followed by a delimiter.
bool nameMatches(const char* name, const char* p) {
  if (!name) return false;
  for (; *name; ++name, ++p)
    if (!*p || lowerAscii(*name) != lowerAscii(*p)) return false;
  return isDelimiter(*p);
}

struct NamedEntity {
  const char* name;  // without '&'
  size_t length;
  char value;
};

const NamedEntity kNamedEntities[] = {
    {"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'}, {"apos;", 5, '\''},
};

bool startsWithNoCase(const char* p, const char* end, const char* prefix, size_t n) {
  if (static_cast<size_t>(end - p) < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lowerAscii(p[i]) != prefix[i]) return false;
  return true;
}

class Parser {
 public:
  explicit Parser(const char* text)
      : p_(text), pending_(text), lengths_(currentCharLengths()), options_(globalOptions()) {}

  int code() const { return code_; }
  const char* current() const { return p_; }
  const char* mismatch() const { return mismatch_; }

  // Parses the content of an element (and its start tag's rest when inTag);
  // true when the element is complete, false to stop the whole parse.
  bool element(NodeData* d, bool inTag, int depth) {
    enum { kName, kEquals, kValue } sub = kName;
    const char* attrName = nullptr;
    size_t attrLength = 0;
    for (;;) {
      // Outside a tag only markup matters, and it starts at a "<".
      if (!inTag) skipToMarkup();
      Token t = next();
      if (t.kind == kTokEnd) return endOfText(d);
      if (inTag) {
        if (sub == kName) {
          if (t.kind == kTokText) {
            attrName = t.start;
            attrLength = t.length;
            sub = kEquals;
          } else if (t.kind == kTokTagEnd) {
            inTag = false;
            pending_ = p_;
          } else if (t.kind == kTokShortClose) {
            pending_ = p_;
            return true;
          } else {
            return fail(kErrUnexpectedToken);
          }
        } else if (sub == kEquals) {
          if (t.kind == kTokText) {
            addAttribute(d, attrName, attrLength, nullptr);
            attrName = t.start;
            attrLength = t.length;
          } else if (t.kind == kTokEquals) {
            sub = kValue;
          } else if (t.kind == kTokTagEnd || t.kind == kTokShortClose) {
            pending_ = p_;
            bool close = t.kind == kTokShortClose;
            if (d->isDeclaration && attrLength && attrName[attrLength - 1] == '?') {
              --attrLength;
              // Only declarations directly below the document root stay open.
              if (d->parent && d->parent->parent) close = true;
            }
            if (attrLength) addAttribute(d, attrName, attrLength, nullptr);
            if (close) return true;
            inTag = false;
            sub = kName;
          } else {
            return fail(kErrUnexpectedToken);
          }
        } else {
          if (t.kind != kTokText && t.kind != kTokQuoted) return fail(kErrUnexpectedToken);
          const char* v = t.start;
          size_t n = t.length;
          if (d->isDeclaration && v[n - 1] == '?') --n;
          if (t.kind == kTokQuoted) {
            ++v;
            n -= 2;
          }
          if (attrLength) {
            char* value = decode(v, n);
            if (!value) return false;
            addAttribute(d, attrName, attrLength, value);
          }
          sub = kName;
        }
        continue;
      }
      switch (t.kind) {
        case kTokTagStart:
        case kTokDeclStart: {
          if (!storePending(d, t.start)) return false;
          Token name = next();
          if (name.kind != kTokText) return fail(kErrMissingStartTagName);
          if (depth >= kMaxDepth) return fail(kErrNestingTooDeep);
          NodeData* child = addChild(d, name, t.kind == kTokDeclStart);
          if (!element(child, true, depth + 1)) return false;
          if (endTagLength_) {
            // The child was closed by another element's end tag.
            if (!d->name) return fail(kErrUnmatchedEndTag);
            if (nameMatches(d->name, endTag_)) endTagLength_ = 0;
            return true;
          }
          break;
        }
        case kTokEndTagStart: {
          if (!storePending(d, t.start)) return false;
          Token name = next();
          if (name.kind != kTokText) return fail(kErrMissingEndTagName);
          if (next().kind != kTokTagEnd) return fail(kErrMissingEndTagName);
          pending_ = p_;
          if (!nameMatches(d->name, name.start)) {
            code_ = kWarnUnmatchedEndTag;
            mismatch_ = p_;
            endTag_ = name.start;
            endTagLength_ = name.length;
          }
          return true;
        }
        case kTokRawStart:
          if (!storePending(d, t.start)) return false;
          if (!rawSection(d, t.marker)) return false;
          pending_ = p_;
          break;
        default:
          break;  // part of the element's text
      }
    }
  }

 private:
  bool fail(int code) {
    code_ = code;
    return false;
  }

  bool endOfText(NodeData* d) {
    if (d->name && !d->isDeclaration) {
      code_ = kWarnUnmatchedEndTag;
      mismatch_ = p_;
    }
    storePending(d, p_);
    return false;
  }

  // Steps character by character, as the tokenizer would, to the next "<".
  void skipToMarkup() {
    const char* q = p_;
    for (;;) {
      uint8_t c = static_cast<uint8_t>(*q);
      if (c == '<' || c == 0) break;
      q = c < 0x80 ? q + 1 : nextChar(lengths_, q);
    }
    p_ = q;
  }

  Token next() {
    while (isWhitespace(*p_)) ++p_;
    Token t{kTokEnd, p_, 0, -1};
    char c = *p_;
    switch (c) {
      case 0:
        return t;
      case '"':
      case '\'': {
        const char* q = nextChar(lengths_, p_);
        while (*q && *q != c && *q != '<') q = nextChar(lengths_, q);
        if (*q == c) {
          t.kind = kTokQuoted;
          p_ = q + 1;
          t.length = static_cast<size_t>(p_ - t.start);
          return t;
        }
        // A quote that opens nothing starts an ordinary text token.
        return textFrom(t, nextChar(lengths_, p_));
      }
      case '/':
        if (p_[1] == '>') {
          t.kind = kTokShortClose;
          t.length = 2;
          p_ += 2;
          return t;
        }
        return textFrom(t, p_ + 1);
      case '<':
        for (int m = (p_[1] == '!' || p_[1] == 'P') ? 0 : 4; m < 4; ++m) {
          const Marker& mk = kMarkers[m];
          if (std::strncmp(p_, *mk.open, mk.openLength) == 0) {
            t.kind = kTokRawStart;
            t.marker = m;
            t.length = mk.openLength;
            p_ += mk.openLength;
            return t;
          }
        }
        if (p_[1] == '?' || p_[1] == '/') {
          t.kind = p_[1] == '?' ? kTokDeclStart : kTokEndTagStart;
          t.length = 2;
        } else {
          t.kind = kTokTagStart;
          t.length = 1;
        }
        p_ += t.length;
        return t;
      case '=':
        t.kind = kTokEquals;
        t.length = 1;
        ++p_;
        return t;
      case '>':
        t.kind = kTokTagEnd;
        t.length = 1;
        ++p_;
        return t;
      default:
        return textFrom(t, nextChar(lengths_, p_));
    }
  }

  Token textFrom(Token t, const char* q) {
    while (*q && !isWhitespace(*q) && *q != '<' && *q != '=' && *q != '>' &&
           !(*q == '/' && q[1] == '>'))
      q = nextChar(lengths_, q);
    t.kind = kTokText;
    t.length = static_cast<size_t>(q - t.start);
    p_ = q;
    return t;
  }

  NodeData* addChild(NodeData* d, const Token& name, bool isDeclaration) {
    auto child = std::make_unique<NodeData>();
    child->name = copyText(name.start, static_cast<int>(name.length));
    child->isDeclaration = isDeclaration;
    child->parent = d;
    NodeData* raw = child.get();
    d->insertOrder(kEntryChild, -1);
    d->children.emplace_back(child.release());
    return raw;
  }

  void addAttribute(NodeData* d, const char* name, size_t length, char* value) {
    d->attributes.push_back({copyText(name, static_cast<int>(length)), value});
  }

  void addText(NodeData* d, char* text) {
    d->insertOrder(kEntryText, -1);
    d->texts.push_back(text);
  }

  bool storePending(NodeData* d, const char* end) {
    if (!pending_) return true;
    const char* s = pending_;
    pending_ = nullptr;
    if (options_.dropWhitespace) {
      while (s < end && isWhitespace(*s)) ++s;
      while (end > s && isWhitespace(end[-1])) --end;
    }
    if (s >= end) return true;
    char* text = decode(s, static_cast<size_t>(end - s));
    if (!text) return false;
    size_t n = d->order.size();
    if (options_.mergeAroundComments && n >= 2 && (d->order[n - 1] & 3) == kEntryRawSection &&
        (d->order[n - 2] & 3) == kEntryText &&
        d->rawSections[static_cast<size_t>(d->order[n - 1] >> 2)].openTag == kCommentOpen) {
      // A comment between two texts is dropped and the texts are joined.
      Node(d).deleteRawSection(d->order[n - 1] >> 2);
      char*& earlier = d->texts[static_cast<size_t>(d->order[n - 2] >> 2)];
      size_t a = std::strlen(earlier);
      size_t b = std::strlen(text);
      char* joined = static_cast<char*>(allocBytes(a + b + 1));
      std::memcpy(joined, earlier, a);
      std::memcpy(joined + a, text, b + 1);
      freeText(earlier);
      freeText(text);
      earlier = joined;
      return true;
    }
    addText(d, text);
    return true;
  }

  bool rawSection(NodeData* d, int marker) {
    const Marker& mk = kMarkers[marker];
    const char* start = p_;
    const char* end;
    const char* close = *mk.close;
    if (marker == kMarkerDoctype) {
      const char* q = start;
      while (*q && *q != '>' && *q != '<') q = nextChar(lengths_, q);
      if (!*q) return fail(kErrUnmatchedClearTagEnd);
      if (*q == '>') {
        end = q;
      } else {
        // An internal subset: the declaration ends at "]>".
        end = std::strstr(start, kDoctypeSubsetClose);
        if (!end) return fail(kErrUnmatchedClearTagEnd);
        close = kDoctypeSubsetClose;
      }
    } else {
      end = std::strstr(start, close);
      if (!end) return fail(kErrUnmatchedClearTagEnd);
    }
    p_ = end + std::strlen(close);
    if (end > start) {
      int index = d->insertOrder(kEntryRawSection, -1);
      d->rawSections.insert(
          d->rawSections.begin() + index,
          RawSection{copyText(start, static_cast<int>(end - start)), *mk.open, close});
    }
    return true;
  }

  // A new text with entities and character references decoded, or null with
  // the code set.
  char* decode(const char* s, size_t n) {
    char* out = static_cast<char*>(allocBytes(n + 1));
    const char* amp = static_cast<const char*>(std::memchr(s, '&', n));
    if (!amp) {
      std::memcpy(out, s, n);
      out[n] = 0;
      return out;
    }
    const char* end = s + n;
    char* o = out;
    const char* q = s;
    while (q < end) {
      if (*q != '&') {
        const char* nx = nextChar(lengths_, q);
        if (nx > end) nx = end;
        if (nx == q) nx = q + 1;
        std::memcpy(o, q, static_cast<size_t>(nx - q));
        o += nx - q;
        q = nx;
        continue;
      }
      int code = reference(q, end, o);
      if (code) {
        freeText(out);
        code_ = code;
        return nullptr;
      }
    }
    *o = 0;
    return out;
  }

  // Decodes the reference at q (an '&'), advancing q and o; answers 0 or a code.
  int reference(const char*& q, const char* end, char*& o) {
    if (end - q < 3) return kErrUnknownEntity;
    for (const NamedEntity& e : kNamedEntities) {
      if (startsWithNoCase(q + 1, end, e.name, e.length)) {
        *o++ = e.value;
        q += 1 + e.length;
        return kOk;
      }
    }
    if (q[1] != '#') return kErrUnknownEntity;
    const char* r = q + 2;
    bool hex = r < end && (*r == 'x' || *r == 'X');
    if (hex) ++r;
    uint32_t v = 0;
    for (; r < end && *r != ';'; ++r) {
      char c = *r;
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f') {
        digit = static_cast<uint32_t>(lowerAscii(c) - 'a' + 10);
      } else {
        return kErrUnknownEntity;
      }
      v = v * (hex ? 16 : 10) + digit;
      if (v > 0x110000) v = 0x110000;  // too large either way; keeps the sum bounded
    }
    if (r >= end) return kErrUnknownEntity;
    q = r + 1;
    // A NUL would silently end the text; in UTF-8 the reference names a character.
    if (v == 0) return kErrUnknownEntity;
    if (options_.encoding != kEncodingUtf8) {
      if (v > 255) return kErrCharCodeAbove255;
      *o++ = static_cast<char>(v);
      return kOk;
    }
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return kErrUnknownEntity;
    if (v < 0x80) {
      *o++ = static_cast<char>(v);
    } else {
      plat::utf8Encode(v, o);
    }
    return kOk;
  }

  const char* p_;
  const char* pending_;
  const uint8_t* lengths_;
  Options options_;
  int code_ = kOk;
  const char* mismatch_ = nullptr;
  const char* endTag_ = nullptr;
  size_t endTagLength_ = 0;
};

void lineAndColumn(const char* text, const char* pos, ParseResult* result) {
  const uint8_t* lengths = currentCharLengths();
  int line = 1;
  int column = 1;
  for (const char* p = text; p < pos && *p;) {
    if (*p == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    p = nextChar(lengths, p);
  }
  result->line = line;
  result->column = column;
}

void setResult(ParseResult* result, int code) {
  if (!result) return;
  result->code = code;
  result->line = 0;
  result->column = 0;
}

}  // namespace

Node parseText(const char* text, const char* wantedTag, ParseResult* result) {
  if (!text) {
    setResult(result, kErrNoElements);
    return Node();
  }
  Node root = Node::createTopNode(nullptr);
  Parser parser(text);
  parser.element(root.data(), false, 0);
  int code = parser.code();
  // An error found before any element stays the answer.
  if (root.childCount() == 0 && code == kOk) code = kWarnNoXmlTag;
  Node top = root;
  if (root.childCount() == 1 && root.textCount() == 0 && root.rawSectionCount() == 0 &&
      root.attributeCount() == 0) {
    top = root.child(0);
    root = Node();  // the child loses its parent link with the root
  }
  if (result) {
    setResult(result, code);
    if (code != kOk)
      lineAndColumn(text, code == kWarnUnmatchedEndTag ? parser.mismatch() : parser.current(),
                    result);
  }
  if (code > kWarnNoXmlTag) return Node();
  if (wantedTag && *wantedTag && !equalsNoCase(top.name(), wantedTag)) {
    Node wanted = top.childNamed(wantedTag);
    if (wanted.isEmpty()) setResult(result, kErrFirstTagNotFound);
    return wanted;
  }
  return top;
}

Node parseFile(const char* path, const char* wantedTag, ParseResult* result) {
  if (result) result->line = 0;
  FILE* f = std::fopen(path, "rbe");
  if (!f) {
    setResult(result, kErrFileNotFound);
    return Node();
  }
  std::unique_ptr<FILE, int (*)(FILE*)> closer(f, std::fclose);
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    setResult(result, kErrFileNotFound);
    return Node();
  }
  size_t size = static_cast<size_t>(st.st_size);
  if (size == 0) {
    setResult(result, kErrNoXmlData);
    return Node();
  }
  std::unique_ptr<char, void (*)(char*)> buf(static_cast<char*>(allocBytes(size + 4)), freeText);
  size_t got = std::fread(buf.get(), 1, size, f);
  if (got != size) {
    setResult(result, kErrFileNotFound);
    return Node();
  }
  std::memset(buf.get() + size, 0, 4);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(buf.get());
  size_t skip = 0;
  if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    skip = 3;
  else if (!globalOptions().utf8MarkOnly && size >= 2 &&
           ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
    skip = 2;
  return parseText(buf.get() + skip, wantedTag, result);
}

Node parseFileOrExit(const char* path, const char* wantedTag) {
  if (FILE* f = std::fopen(path, "rbe")) {
    char head[200];
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    CharEncoding guess = guessEncoding(head, n, true);
    if (guess != kEncodingUnknown) {
      const Options& o = globalOptions();
      setGlobalOptions(guess, o.utf8MarkOnly, o.dropWhitespace, o.mergeAroundComments);
    }
  }
  ParseResult result;
  Node node = parseFile(path, wantedTag, &result);
  if (result.code == kOk) return node;
  bool firstTag = result.code == kErrFirstTagNotFound;
  plat::DString message("XML Parsing error inside file '%s'.\n%s\nAt line %i, column %i.\n%s%s%s",
                        path, errorText(result.code), result.line, result.column,
                        firstTag ? "First Tag should be '" : "",
                        firstTag && wantedTag ? wantedTag : "", firstTag ? "'.\n" : "");
  std::fputs(message.c_str(), stdout);
  std::fflush(stdout);
  std::exit(255);
}

CharEncoding guessEncoding(const char* bytes, size_t length, bool useDeclaration) {
  if (!bytes || length < 25) return kEncodingUnknown;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
  if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return kEncodingUtf8;
  CharEncoding scan = kEncodingUtf8;
  const uint8_t* lengths = charLengths(kEncodingUtf8);
  for (size_t i = 0; i < length && b[i];) {
    size_t n = lengths[b[i]];
    bool bad = false;
    // A character cut by the end of the bytes counts as correct.
    for (size_t k = 1; k < n && i + k < length; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) {
        bad = true;
        break;
      }
    }
    if (bad) {
      scan = kEncodingSingleByte;
      break;
    }
    i += n;
  }
  if (!useDeclaration) return scan;
  size_t window = length < 200 ? length : 200;
  const char* found = static_cast<const char*>(memmem(bytes, window, "encoding", 8));
  if (!found) return scan;
  const char* end = bytes + length;
  const char* p = found + 8;
  while (p < end && isWhitespace(*p)) ++p;
  if (p >= end || *p != '=') return scan;
  ++p;
  while (p < end && isWhitespace(*p)) ++p;
  if (p >= end || (*p != '"' && *p != '\'')) return scan;
  ++p;
  while (p < end && isWhitespace(*p)) ++p;
  auto is = [&](const char* name) {
    size_t n = std::strlen(name);
    if (static_cast<size_t>(end - p) < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (lowerAscii(p[i]) != lowerAscii(name[i])) return false;
    return true;
  };
  if (is("utf-8") || is("utf8")) return scan == kEncodingUtf8 ? kEncodingUtf8 : kEncodingUnknown;
  if (is("shiftjis") || is("shift-jis") || is("sjis")) return kEncodingShiftJis;
  if (is("GB2312")) return kEncodingGb2312;
  if (is("Big5")) return kEncodingBig5;
  if (is("GBK")) return kEncodingGbk;
  return kEncodingSingleByte;
}

}  // namespace xml
