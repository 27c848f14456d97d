#include "AuthServerRole.h"

#include <cstring>
#include <utility>

#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qvauthtest {

void writeAuthRequest(rdr::OutStream& out, const qvauth::AuthOffers& offers) {
  out.writeU8(1);
  out.writeU16(static_cast<uint16_t>(offers.size()));
  for (const auto& o : offers) {
    out.writeU16(static_cast<uint16_t>(o.method));
    out.writeU16(static_cast<uint16_t>(o.data.size()));
    if (!o.data.empty()) out.writeBytes(o.data.data(), static_cast<int32_t>(o.data.size()));
  }
}

void writeAuthComplete(rdr::OutStream& out) {
  out.writeU8(0);
  out.writeU16(0);
}

std::vector<uint8_t> userPasswdOfferData(bool wantUser, bool wantPasswd) {
  return {static_cast<uint8_t>(wantUser), static_cast<uint8_t>(wantPasswd)};
}

uint32_t readAuthChoice(rdr::InStream& in) { return in.readU16(); }

UserPasswd readUserPasswd(rdr::InStream& in) {
  char fields[2][256];
  in.copyBytes(fields[0], 256);
  in.copyBytes(fields[1], 256);
  UserPasswd r;
  for (int i = 0; i < 2; i++) {
    if (!std::memchr(fields[i], 0, 256)) {
      plat::secureZero(fields, sizeof fields);
      throw plat::ProtocolError("secure string not terminated");
    }
  }
  r.user = fields[0];
  r.password = fields[1];
  plat::secureZero(fields, sizeof fields);
  return r;
}

PromptElement PromptElement::edit(const std::string& id, const std::string& label, bool echo,
                                  const std::string& placeholder, const std::string& initialText) {
  PromptElement e;
  e.code = 1;
  e.id = id;
  e.label = label;
  e.flag = echo;
  e.placeholder = placeholder;
  e.initialText = initialText;
  return e;
}

PromptElement PromptElement::choice(const std::string& id, const std::string& label,
                                    std::vector<std::string> choices, bool editable,
                                    uint32_t selected) {
  PromptElement e;
  e.code = 2;
  e.id = id;
  e.label = label;
  e.choices = std::move(choices);
  e.flag = editable;
  e.selected = selected;
  return e;
}

PromptElement PromptElement::list(const std::string& id, const std::string& label,
                                  std::vector<std::string> choices, uint32_t selected) {
  PromptElement e;
  e.code = 3;
  e.id = id;
  e.label = label;
  e.choices = std::move(choices);
  e.selected = selected;
  return e;
}

PromptElement PromptElement::check(const std::string& id, const std::string& label, bool checked) {
  PromptElement e;
  e.code = 4;
  e.id = id;
  e.label = label;
  e.flag = checked;
  return e;
}

PromptElement PromptElement::message(const std::string& id, const std::string& text) {
  PromptElement e;
  e.code = 5;
  e.id = id;
  e.label = text;
  return e;
}

PromptElement& PromptElement::exprs(const std::string& enabled, const std::string& shown) {
  enabledExpr = enabled;
  shownExpr = shown;
  return *this;
}

namespace {

void text32(rdr::OutStream& out, const std::string& s) {
  out.writeU32(static_cast<uint32_t>(s.size()));
  out.writeBytes(s.data(), static_cast<int32_t>(s.size()));
}

void text8(rdr::OutStream& out, const std::string& s) {
  out.writeU8(static_cast<uint8_t>(s.size()));
  out.writeBytes(s.data(), static_cast<int32_t>(s.size()));
}

void choiceTexts(rdr::OutStream& out, const std::vector<std::string>& choices) {
  out.writeU16(static_cast<uint16_t>(choices.size()));
  for (const std::string& c : choices) text32(out, c);
}

}  // namespace

void writePromptElements(rdr::OutStream& out, const std::vector<PromptElement>& elements) {
  out.writeU16(static_cast<uint16_t>(elements.size()));
  for (const PromptElement& e : elements) {
    out.writeU8(static_cast<uint8_t>(e.code));
    text8(out, e.id);
    text32(out, e.enabledExpr);
    text32(out, e.shownExpr);
    switch (e.code) {
      case 1:
        text32(out, e.label);
        out.writeU8(e.flag);
        text32(out, e.placeholder);
        text32(out, e.initialText);
        break;
      case 2:
        text32(out, e.label);
        choiceTexts(out, e.choices);
        out.writeU8(e.flag);
        out.writeU32(e.selected);
        break;
      case 3:
        text32(out, e.label);
        choiceTexts(out, e.choices);
        out.writeU32(e.selected);
        break;
      case 4:
        text32(out, e.label);
        out.writeU8(e.flag);
        break;
      case 5:
        text32(out, e.label);
        break;
      default:
        break;  // an unknown code has no kind part
    }
  }
}

void writePrompt(rdr::OutStream& out, const Prompt& prompt) {
  out.writeU8(0);
  writePromptElements(out, prompt.elements);
  text32(out, prompt.okExpr);
  out.writeU8(prompt.clearPrevious);
}

void writePromptsFinished(rdr::OutStream& out) { out.writeU8(1); }

Answers readAnswers(rdr::InStream& in) {
  Answers answers;
  int count = in.readU16();
  std::string last;
  for (int i = 0; i < count; i++) {
    int length = in.readU8();
    std::string name(length, '\0');
    in.copyBytes(name.data(), length);
    if (i > 0 && !(last < name)) throw plat::ExceptionFmt("answer '%s' out of order", name.c_str());
    last = name;
    Answer a;
    a.type = in.readU8();
    switch (a.type) {
      case 1:
        a.b = in.readU8() != 0;
        break;
      case 2:
        a.n = in.readS32();
        break;
      case 3: {
        int n = in.readU16();
        a.s.resize(n);
        in.copyBytes(a.s.data(), n);
        // Text and fill take whole blocks of 32 bytes, at least one.
        int fill = ((n > 0 ? n : 1) + 31) / 32 * 32 - n;
        for (int j = 0; j < fill; j++)
          if (in.readU8() != 0) throw plat::Exception("padding is not zeros");
        break;
      }
      default:
        throw plat::ExceptionFmt("answer type %d", a.type);
    }
    answers[name] = a;
  }
  return answers;
}

std::vector<uint8_t> pubkeyOfferData(const std::vector<uint8_t>& types) {
  std::vector<uint8_t> data{static_cast<uint8_t>(types.size())};
  data.insert(data.end(), types.begin(), types.end());
  return data;
}

namespace {

std::vector<uint8_t> bytes(rdr::InStream& in, size_t n) {
  std::vector<uint8_t> b(n);
  if (n) in.copyBytes(b.data(), static_cast<int32_t>(n));
  return b;
}

std::string short8(rdr::InStream& in) {
  std::vector<uint8_t> b = bytes(in, in.readU8());
  return std::string(b.begin(), b.end());
}

}  // namespace

KeyMessage readKeyMessage(rdr::InStream& in) {
  KeyMessage m;
  m.subtype = in.readU8();
  switch (m.subtype) {
    case 1: {
      const int count = in.readU16();
      for (int i = 0; i < count; i++) {
        KeyEntry e;
        e.form = in.readU8();
        e.hash = bytes(in, in.readU8());
        e.user = short8(in);
        m.entries.push_back(e);
      }
      m.hasUser = in.readU8() != 0;
      if (m.hasUser) m.user = short8(in);
      break;
    }
    case 2: {
      m.type = in.readU8();
      const uint32_t first = in.readU32();
      auto be32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                                    uint8_t(v)};
      };
      m.keyWire = be32(first);
      if (first == 0xFFFECD5A) {
        m.ec = true;
        const uint8_t n = in.readU8();
        m.point = bytes(in, n);
        m.keyWire.push_back(n);
        m.keyWire.insert(m.keyWire.end(), m.point.begin(), m.point.end());
      } else {
        m.modulus = bytes(in, (first + 7) / 8);
        const uint16_t n = in.readU16();
        m.exponent = bytes(in, n);
        m.keyWire.insert(m.keyWire.end(), m.modulus.begin(), m.modulus.end());
        m.keyWire.push_back(uint8_t(n >> 8));
        m.keyWire.push_back(uint8_t(n));
        m.keyWire.insert(m.keyWire.end(), m.exponent.begin(), m.exponent.end());
      }
      m.user = short8(in);
      m.signature = bytes(in, in.readU16());
      break;
    }
    case 3:
      break;
    default:
      throw plat::ExceptionFmt("method 3 message %d", m.subtype);
  }
  return m;
}

void writeKeyEntry(rdr::OutStream& out, const KeyEntry& entry) {
  out.writeU8(entry.form);
  out.writeU8(static_cast<uint8_t>(entry.hash.size()));
  out.writeBytes(entry.hash.data(), static_cast<int32_t>(entry.hash.size()));
  out.writeU8(static_cast<uint8_t>(entry.user.size()));
  out.writeBytes(entry.user.data(), static_cast<int32_t>(entry.user.size()));
}

void writeKeyList(rdr::OutStream& out, const std::vector<KeyEntry>& entries) {
  out.writeU8(1);
  out.writeU16(static_cast<uint16_t>(entries.size()));
  for (const KeyEntry& e : entries) writeKeyEntry(out, e);
}

void writeKeyResult(rdr::OutStream& out, bool accepted) {
  out.writeU8(2);
  out.writeU8(accepted ? 1 : 0);
}

}  // namespace qvauthtest
