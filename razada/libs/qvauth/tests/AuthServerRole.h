#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qvauth/AuthOffers.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauthtest {

// The server's side of the method exchange, enough for client tests: the
// bodies of its messages (after the u16 type) and the reading of the
// client's. Written from the wire format, independently of the client code.

// Message 6: flag 1 with the offers, or flag 0 with an empty list.
void writeAuthRequest(rdr::OutStream& out, const qvauth::AuthOffers& offers);
void writeAuthComplete(rdr::OutStream& out);
// Method 1's offer data.
std::vector<uint8_t> userPasswdOfferData(bool wantUser, bool wantPasswd);

// Message 7's body.
uint32_t readAuthChoice(rdr::InStream& in);

// Method 1's message 24 body: two 256-byte fields, each NUL-terminated.
struct UserPasswd {
  std::string user;
  std::string password;
};
// Throws like the server ("secure string not terminated") on a field
// without its terminator.
UserPasswd readUserPasswd(rdr::InStream& in);

// Method 2, interactive text. One element of a prompt: the fields a kind
// does not have are not written. Texts and counts go out as they are, so a
// test can break every limit.
struct PromptElement {
  int code = 5;  // 1 edit, 2 choice, 3 list, 4 check, 5 message
  std::string id;
  std::string enabledExpr, shownExpr;
  std::string label;  // a message's text
  bool flag = false;  // an edit's echo, a choice's editable, a check's state
  std::string placeholder, initialText;
  std::vector<std::string> choices;
  uint32_t selected = 0;

  static PromptElement edit(const std::string& id, const std::string& label, bool echo,
                            const std::string& placeholder = "",
                            const std::string& initialText = "");
  static PromptElement choice(const std::string& id, const std::string& label,
                              std::vector<std::string> choices, bool editable, uint32_t selected);
  static PromptElement list(const std::string& id, const std::string& label,
                            std::vector<std::string> choices, uint32_t selected);
  static PromptElement check(const std::string& id, const std::string& label, bool checked);
  static PromptElement message(const std::string& id, const std::string& text);
  PromptElement& exprs(const std::string& enabled, const std::string& shown);
};

struct Prompt {
  std::vector<PromptElement> elements;
  std::string okExpr;
  uint8_t clearPrevious = 0;
};

// The element count and the elements.
void writePromptElements(rdr::OutStream& out, const std::vector<PromptElement>& elements);
// A message 24 body: the byte 0, the elements, okExpr and clearPrevious.
void writePrompt(rdr::OutStream& out, const Prompt& prompt);
// The message 24 body that ends the questions.
void writePromptsFinished(rdr::OutStream& out);

// One answer of the viewer as the wire carries it.
struct Answer {
  int type = 0;  // 1 bool, 2 number, 3 string
  bool b = false;
  int32_t n = 0;
  std::string s;
  bool operator==(const Answer&) const = default;
  static Answer boolean(bool v) { return {1, v, 0, ""}; }
  static Answer number(int32_t v) { return {2, false, v, ""}; }
  static Answer string(const std::string& v) { return {3, false, 0, v}; }
};
using Answers = std::map<std::string, Answer>;

// The viewer's message 24 body for method 2; throws on anything out of
// shape: names out of order or repeated, padding that is not zeros.
Answers readAnswers(rdr::InStream& in);

// Method 3, public key (docs/protocol/public-key.md). The offer data: the
// signature types the server accepts.
std::vector<uint8_t> pubkeyOfferData(const std::vector<uint8_t>& types);

struct KeyEntry {
  uint8_t form = 1;
  std::vector<uint8_t> hash;
  std::string user;
};

// A viewer message of method 3: 1 KeyQuery, 2 KeySignature, 3 KeyCancel.
struct KeyMessage {
  int subtype = 0;
  std::vector<KeyEntry> entries;  // KeyQuery
  bool hasUser = false;
  std::string user;  // KeyQuery's extra name, KeySignature's name
  uint8_t type = 0;
  // KeySignature's key: RSA (u32 bits, the modulus, u16 length, the
  // exponent) or EC (the tag 0xFFFECD5A, u8 length, the uncompressed point).
  bool ec = false;
  std::vector<uint8_t> modulus, exponent, point;
  std::vector<uint8_t> keyWire;  // the key's bytes as they came
  std::vector<uint8_t> signature;
};
// Throws on a subtype other than 1 to 3.
KeyMessage readKeyMessage(rdr::InStream& in);
void writeKeyEntry(rdr::OutStream& out, const KeyEntry& entry);
void writeKeyList(rdr::OutStream& out, const std::vector<KeyEntry>& entries);
void writeKeyResult(rdr::OutStream& out, bool accepted);

}  // namespace qvauthtest
