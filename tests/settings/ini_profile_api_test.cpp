// The reader against the platform's own INI reader, GetPrivateProfileStringA,
// on generated files inside the subset where both must agree: section and key
// names of letters and digits, values without tabs, quotes, ";" or "[",
// blanks around keys and values, no duplicate sections or keys, no key whose
// "=" ends its line.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "support/temp_folder.h"

namespace {

const char kDefault[] = "DEFAULT";

std::string RandomName(std::mt19937& random) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name;
    const int length = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < length; ++i) name += kChars[random() % (sizeof kChars - 1)];
    return name;
}

std::string Folded(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

std::string RandomValue(std::mt19937& random) {
    static const char kChars[] = "abcXYZ019 .,:!?/()-+=]_*&%$#@~<>{}|";
    std::string value;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) value += kChars[random() % (sizeof kChars - 1)];
    return value;
}

std::string Blanks(std::mt19937& random) { return std::string(random() % 4, ' '); }

// A name spelt with its letters' case changed at random.
std::string Respelt(std::mt19937& random, std::string name) {
    for (char& ch : name)
        if (random() % 2) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return name;
}

struct Entry {
    std::string section;
    std::string key;
};

TEST(IniAgainstPlatformReader, EveryLookupGivesTheSameText) {
    std::mt19937 random(424242);
    TempFolder folder;
    int lookups = 0;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        std::vector<Entry> entries;
        std::vector<std::string> sections;
        std::set<std::string> usedSections;
        const int sectionCount = static_cast<int>(random() % 6);
        for (int s = 0; s < sectionCount; ++s) {
            std::string section = RandomName(random);
            if (!usedSections.insert(Folded(section)).second) continue;
            sections.push_back(section);
            const char* end = random() % 2 ? "\r\n" : "\n";
            text += "[" + section + "]" + end;
            std::set<std::string> usedKeys;
            const int keyCount = static_cast<int>(random() % 10);
            for (int k = 0; k < keyCount; ++k) {
                const std::string key = RandomName(random);
                if (!usedKeys.insert(Folded(key)).second) continue;
                std::string value = RandomValue(random);
                if (value.empty()) value = "v";
                text += Blanks(random) + key + Blanks(random) + "=" + Blanks(random) + value + Blanks(random) + end;
                if (random() % 4 == 0) text += end;
                entries.push_back({section, key});
            }
        }
        if (random() % 3 == 0 && !text.empty()) text.erase(text.size() - (text.back() == '\n' ? 1 : 0));
        const std::string path = folder.Write("p" + std::to_string(round) + ".ini", text);

        // Present keys, their names in another case, keys of other sections,
        // and names that do not occur at all.
        std::vector<Entry> asked = entries;
        for (const Entry& e : entries) asked.push_back({Respelt(random, e.section), Respelt(random, e.key)});
        for (int i = 0; i < 4; ++i) {
            const std::string section = sections.empty() || random() % 3 == 0 ? RandomName(random)
                                                                              : sections[random() % sections.size()];
            const std::string key = entries.empty() || random() % 2 ? RandomName(random)
                                                                     : entries[random() % entries.size()].key;
            asked.push_back({section, key});
        }

        CIniFile file(path.c_str());
        for (const Entry& e : asked) {
            char platform[4096] = {};
            GetPrivateProfileStringA(e.section.c_str(), e.key.c_str(), kDefault, platform, sizeof platform,
                                     path.c_str());
            CString ours;
            file.GetString(e.section.c_str(), e.key.c_str(), ours, kDefault);
            ASSERT_STREQ(platform, ours) << path << " [" << e.section << "] " << e.key << "\n" << text;
            ++lookups;
        }
    }
    EXPECT_GT(lookups, 3000);
}

}  // namespace
