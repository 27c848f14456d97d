#pragma once

namespace ostest {

// Gives the process an application identity when a test needs one (socket
// folders and store folders are named after it).
void ensureAppInfo();
// Texts in English, whatever the machine's settings.
void useEnglishTexts();

}  // namespace ostest
