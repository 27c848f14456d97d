#pragma once

namespace os {

// The process-wide application identity. Product initialisation sets it
// before anything else runs; the other threads only read it.
void setAppInfo(const char* app, const char* company, const char* pathComp,
                const char* displayNameId, const char* displayName);
void setAppName(const char* app);
void setAppGroup(const char* group);
// Stores the display name and forgets the display-name identifier.
void setAppDisplayName(const char* name);

// Each getter answers the stored text; when it is unset, the empty text if
// asked for, else the process ends on a failed check.
const char* getAppName(bool emptyIfUnset = false);
const char* getAppCompany(bool emptyIfUnset = false);
const char* getAppPathComp(bool emptyIfUnset = false);
const char* getAppGroup(bool emptyIfUnset = false);
// The translated display-name identifier, else the display name, else the
// application name.
const char* getAppDisplayName(bool emptyIfUnset = false);
// The display name without any registered-trademark sign. The text lives in
// one process-wide buffer that the next call overwrites.
const char* getAppDisplayNameRegistered(bool emptyIfUnset = false);

bool isAppNameSet();
bool isAppInfoComplete();

// Looks up a message identifier; the localisation layer installs it. Until
// then the identifier itself is the text.
using TranslateFn = const char* (*)(const char* id);
void setAppTextTranslator(TranslateFn fn);

}  // namespace os
