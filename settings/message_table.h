// The language message table: 159 user-interface texts, 156 of them read from
// the language file of the run's language (section "Msg String") with English
// defaults, and slots 34 to 36 filled from the appearance file.
#pragma once

#include "classlib/cstring.h"

class CMessageTable {
public:
    static const int kSlotCount = 159;
    // The languages with a language file of their own, numbered from 0.
    static const unsigned kLanguageCount = 17;

    CMessageTable();
    explicit CMessageTable(const char* languageFile);

    // Both say whether a language file was read (else the defaults stand).
    bool SetLanguage(unsigned language);
    bool LoadMessages(const char* path);
    // The language file of an index, without its folder; null from
    // kLanguageCount on.
    static const char* LanguageFileName(unsigned language);
    static void PrependAppDirectory(CString& fileName);

    // The key that fills slot `number` (1 to 159), and its built-in English
    // default (empty for slots 34 to 36, whose defaults the appearance owns).
    static const char* KeyOf(int number);
    static CString EnglishDefault(int number);

    // Slots are numbered 1 to 159, in the fixed order of the keys.
    CString& Slot(int number) { return m_slots[number - 1]; }
    const CString& Slot(int number) const { return m_slots[number - 1]; }

    unsigned m_nLoadedLanguage = 0;
    int m_nOpenErrno = 0;  // why the last language file did not open, or 0
    CString m_slots[kSlotCount];
};
