#pragma once

#include <optional>
#include <string>

// xclip as another program on the clipboard (CLIPBOARD) of this process's
// display. The GLib loop turns while it runs: this process may be the owner
// that xclip asks for the text.
namespace uitest {

// Puts the text on the clipboard; xclip keeps serving it after this returns.
bool xclipCopy(const std::string& text);
// The clipboard's text; none when xclip fails (no text there).
std::optional<std::string> xclipPaste();

}  // namespace uitest
