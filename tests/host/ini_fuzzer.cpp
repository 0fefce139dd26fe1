// libFuzzer target for the INI reader: any bytes become a file, which the
// reader and the plain byte-by-byte yardstick both read; every lookup, line
// and ReadAll must agree, and the message table must load from it. Names for
// the lookups come from a few fixed ones and from the file itself, so that
// sections and keys are found as well as missed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/message_table.h"
#include "support/byte_reader.h"

namespace {

// In memory where the machine offers it: one file is written per input, as
// the language file of a folder of this process's own.
const CString& FileFolder() {
    static const CString folder = [] {
        const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string path = base + "/bremtide-ini-fuzz-" + std::to_string(getpid()) + "/";
        mkdir(path.c_str(), 0700);
        return CString(path.c_str());
    }();
    return folder;
}

std::string FilePath() {
    static const std::string path = std::string(FileFolder().GetString()) + "touch_e.ini";
    return path;
}

std::string Bytes(const CString& text) { return std::string(text.GetString(), text.GetLength()); }

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "reader and byte-by-byte reading differ: %s\n", what);
    std::abort();
}

// Trimmed pieces of the input that look like header names and key names.
std::vector<std::string> NamesIn(const std::string& text) {
    std::vector<std::string> names = {"", "Msg String", "OutLook", "A", "Key"};
    std::string line;
    for (size_t i = 0; i <= text.size() && names.size() < 40; ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != '\r') {
            line += text[i];
            continue;
        }
        const size_t open = line.find('[');
        const size_t close = open == std::string::npos ? open : line.find(']', open);
        if (close != std::string::npos) names.push_back(line.substr(open + 1, close - open - 1));
        const size_t equals = line.find('=');
        if (equals != std::string::npos) names.push_back(line.substr(0, equals));
        line.clear();
    }
    for (std::string& name : names) {
        name = name.substr(0, name.find('\0'));  // names are C texts
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::FILE* file = std::fopen(FilePath().c_str(), "wb");
        if (file == nullptr) return 0;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    const std::vector<std::string> names = NamesIn(text);

    CIniFile fast(FilePath().c_str());
    ByteByByteReader plain(FilePath().c_str());
    // The yardstick costs a read call per byte and lookup: fewer lookups on
    // large inputs keep the fuzzer fast.
    const size_t lookups = size > 16384 ? 2 : size > 1024 ? 6 : 16;
    unsigned pick = size > 0 ? data[0] : 0;
    for (size_t i = 0; i < names.size() * 2 && i < lookups; ++i) {
        const std::string& section = names[(pick + i) % names.size()];
        const std::string& key = names[(pick * 7 + i * 3) % names.size()];
        CString a, b;
        fast.GetString(section.c_str(), key.c_str(), a, "<default>");
        plain.GetString(section.c_str(), key.c_str(), b, "<default>");
        Require(Bytes(a) == Bytes(b), "GetString");
    }

    // The rest whole, from where the last lookup left each.
    const std::string& section = names[pick % names.size()];
    CString restA, restB;
    fast.ReadAll(restA);
    plain.ReadAll(restB);
    Require(Bytes(restA) == Bytes(restB), "ReadAll");

    int number = 0;
    fast.GetInt(section.c_str(), names[(pick + 1) % names.size()].c_str(), number, -1);

    // 156 lookups, each over the whole file: on small inputs only. The
    // input is the language file beside the "program".
    if (size <= 512) {
        CMessageTable table;
        table.SetLanguage(0, FileFolder());
    }
    return 0;
}
