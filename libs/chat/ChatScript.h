#pragma once

#include <string>

#include "chat/ChatRender.h"

// The chat page's script calls. Every value goes between single quotes of a
// string literal and reaches the page's markup, so it is escaped to stay one
// literal and to show as text: backslashes doubled, then the five markup
// characters as entities; line ends that would end the literal become
// character references, and a message text's line feeds become "<br/>".
namespace chat {

std::string escapeForPage(const std::string& text, bool messageText);

std::string addTimeScript(const std::string& text, const Colour& colour);
std::string addMessageScript(const std::string& key, const std::string& name,
                             const std::string& text, const Colour& colour);
std::string setColourScript(const std::string& key, const Colour& colour);
inline std::string scrollToLastScript() { return "scrollToLast()"; }

}  // namespace chat
