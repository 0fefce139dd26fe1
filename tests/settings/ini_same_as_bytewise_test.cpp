// The reader reads its stream in large blocks; every result must be the one
// of the plain byte-by-byte reading of the same stream, for any bytes but ^Z
// (0x1A): in text mode it ends the file, but the platform's one-byte reads
// under Wine hand out stray bytes after a ^Z in a file of more than 4 KB.
// The ^Z is tested on its own in the reader's tests.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "support/byte_reader.h"
#include "support/temp_folder.h"

namespace {

std::string Bytes(const CString& text) { return std::string(text.GetString(), text.GetLength()); }

// Random INI-like text over the characters that matter to the reader, with
// the names below, NULs, lone CRs, CR LF pairs, and now and then a long line.
std::string RandomFile(std::mt19937& random, const std::vector<std::string>& names) {
    static const char kSpecial[] = {'[', ']', '=', ' ', ' ', '\t', '\n', '\n', '\r', '\0', ';', '"', 'x'};
    std::string text;
    const int pieces = static_cast<int>(random() % 60);
    for (int i = 0; i < pieces; ++i) {
        switch (random() % 8) {
        case 0: text += "[" + names[random() % names.size()] + "]\n"; break;
        case 1: text += names[random() % names.size()] + " = v" + std::to_string(random() % 100) + "\r\n"; break;
        case 2: text += names[random() % names.size()] + "=" + names[random() % names.size()] + "\n"; break;
        case 3: text += std::string(random() % 3000, 'a' + static_cast<char>(random() % 26)); break;
        default: text += kSpecial[random() % sizeof kSpecial]; break;
        }
    }
    return text;
}

TEST(IniSameAsBytewise, EveryLookupAndReadAllAgree) {
    const std::vector<std::string> names = {"A", "a", "B", "Key", "KEY", " Key ", "", "x[y", "K]"};
    std::mt19937 random(20240501);
    TempFolder folder;
    for (int round = 0; round < 400; ++round) {
        const std::string path = folder.Write("r" + std::to_string(round) + ".ini", RandomFile(random, names));
        CIniFile fast(path.c_str());
        ByteByByteReader plain(path.c_str());

        for (int lookup = 0; lookup < 12; ++lookup) {
            const std::string& section = names[random() % names.size()];
            const std::string& key = names[random() % names.size()];
            CString a("stale"), b("stale");
            fast.GetString(section.c_str(), key.c_str(), a, "<default>");
            plain.GetString(section.c_str(), key.c_str(), b, "<default>");
            ASSERT_EQ(Bytes(b), Bytes(a)) << path << " [" << section << "] " << key;
        }

        // The rest whole, from where the last lookup left each, then again
        // from the end.
        CString restA("pre"), restB("pre");
        fast.ReadAll(restA);
        plain.ReadAll(restB);
        ASSERT_EQ(Bytes(restB), Bytes(restA)) << path;
        CString endA, endB;
        fast.ReadAll(endA);
        plain.ReadAll(endB);
        ASSERT_EQ(Bytes(endB), Bytes(endA)) << "both stand at the end: " << path;
    }
}

TEST(IniSameAsBytewise, WholeFilesReadTheSame) {
    std::mt19937 random(7);
    TempFolder folder;
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 5000, '\0');
        for (char& ch : bytes) {
            ch = static_cast<char>(random() % 4 == 0 ? "\r\n\0"[random() % 3] : random());
            if (ch == '\x1a') ch = 'Z';
        }
        const std::string path = folder.Write("b" + std::to_string(round) + ".txt", bytes);
        CIniFile fast(path.c_str());
        ByteByByteReader plain(path.c_str());
        CString a, b;
        fast.ReadAll(a);
        plain.ReadAll(b);
        ASSERT_EQ(Bytes(b), Bytes(a)) << path;
    }
}

}  // namespace
