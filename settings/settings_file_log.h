// Where the settings files are looked for beside the current folder, and
// their log lines: which file was read (or looked for), what in it is not
// ANSI text, and how many of its values were used.
#pragma once

#include <cstddef>

#include "classlib/cstring.h"
#include "settings_file.h"

namespace settings {

// The program's own folder, ending in a backslash, in the system code page:
// where a settings file missing from the current folder is looked for. ""
// when it is the current folder, or when the system code page cannot name it.
CString ProgramFolder();

// "<what> <path>: read, <used>", or why it was not read and "<fallback>"
// instead, e.g. LogSettingsFile("language file", report, "English texts").
// `used` says what came from the file; ValuesUsed makes it for key lookups.
void LogSettingsFile(const char* what, const SettingsFileReport& report, const char* used, const char* fallback);

// "156 of the 156 texts from it", or "3 of the 156 texts from it, English
// for the others", into `text` (room for `room` bytes).
const char* ValuesUsed(const SettingsFileReport& report, const char* values, const char* othersTake, char* text,
                       std::size_t room);

}  // namespace settings
