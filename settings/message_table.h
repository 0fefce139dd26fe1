// The language message table: 159 user-interface texts, 156 of them read from
// the language file of the run's language (section "Msg String") with English
// defaults, and slots 34 to 36 filled from the appearance file.
#pragma once

#include "classlib/cstring.h"
#include "settings_file.h"

class CMessageTable {
public:
    static const int kSlotCount = 159;
    // The languages with a language file of their own, numbered from 0.
    static const unsigned kLanguageCount = 17;

    CMessageTable();

    // Loads the language file of `language` into the 156 language slots,
    // English where it has no text; from kLanguageCount on nothing changes,
    // and the report names no file. The file is looked for in the current
    // folder and, where it is not there, in `programFolder` ("": nowhere
    // else).
    SettingsFileReport SetLanguage(unsigned language, const CString& programFolder);
    // The language file of an index, without its folder; null from
    // kLanguageCount on.
    static const char* LanguageFileName(unsigned language);

    // The text of slot `number`, 1 to 159, in the fixed order of the keys.
    const CString& Slot(int number) const { return m_slots[number - 1]; }
    // Slots 34 to 36, which the appearance file fills.
    void SetProductTexts(const CString& productName, const CString& copyright, const CString& version);

private:
    static void PrependAppDirectory(CString& fileName);
    // Fills the 156 language slots from `file`; the number that came from it.
    int LoadMessages(CIniFile& file);

    CString m_slots[kSlotCount];
};
