#pragma once

#include <cstddef>

namespace io {

// One message of the module's catalogue in its five languages.
struct IoMessage {
  const char* id;
  const char* de;
  const char* es;
  const char* fr;
  const char* en;
  const char* pt;
};

// The catalogue, in identifier order.
const IoMessage* ioMessages(size_t* count);

// Adds one text of a message for a language; the translation store installs it.
using MessageAdder = void (*)(const char* lang, const char* id, const char* text);
void setMessageAdder(MessageAdder adder);

// Registers the catalogue once per process (a counter makes later calls do
// nothing): German, Spanish, French, English, Portuguese, each in
// identifier order. Without an adder the texts wait for the first call made
// after one is installed.
void registerMessages();

// The current-language text of an identifier through the platform's
// translator; the English text while no translation is registered.
const char* ioText(const char* id);
// The English text of an identifier, or the identifier itself when unknown.
const char* ioEnglishText(const char* id);

}  // namespace io
