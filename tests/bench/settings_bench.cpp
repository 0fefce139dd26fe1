// Prints how long the start-up reads of the settings take: SetLanguage on the
// complete English language file, and ReadAll on a profile text of 1 MB (and
// of 2 MB, to show that the cost grows linearly), each beside the same work
// done by the plain one-byte-per-read yardstick. Not a test: figures only.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/message_table.h"
#include "support/byte_reader.h"

namespace {

double NowMs() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <typename Body>
void Measure(const char* what, int rounds, Body body) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double start = NowMs();
        body();
        times.push_back(NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-40s min %8.3f ms  median %8.3f ms  (%d rounds)\n", what, times.front(),
                times[times.size() / 2], rounds);
}

// Profile-like text: lines of 20 to 90 characters, LF line ends.
std::string MakeProfileText(size_t size) {
    std::string text;
    text.reserve(size);
    unsigned seed = 12345;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const size_t length = 20 + (seed >> 16) % 71;
        for (size_t i = 0; i < length && text.size() < size; ++i)
            text += static_cast<char>('a' + (seed + i * 7) % 26);
        text += '\n';
    }
    return text;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    return std::fclose(file) == 0;
}

void BenchReadAll(const std::string& folder, size_t size, const char* label) {
    const std::string path = folder + "bench_profile.txt";
    if (!WriteFile(path, MakeProfileText(size))) {
        std::printf("cannot write %s\n", path.c_str());
        return;
    }
    size_t length = 0;
    Measure(label, 9, [&] {
        CIniFile file(path.c_str());
        CString text;
        file.ReadAll(text);
        length = static_cast<size_t>(text.GetLength());
    });
    std::printf("%-40s %u bytes in, %u bytes out\n", "", static_cast<unsigned>(size),
                static_cast<unsigned>(length));
    Measure("  the same, byte by byte", 5, [&] {
        ByteByByteReader file(path.c_str());
        CString text;
        file.ReadAll(text);
    });
    DeleteFileA(path.c_str());
}

// The key names of a language file, in their order: the table's lookups.
std::vector<std::string> KeysOf(const char* path) {
    std::vector<std::string> keys;
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return keys;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const char* equals = std::strchr(line, '=');
        if (equals == nullptr || std::strchr(line, '[') != nullptr) continue;
        std::string key(line, static_cast<size_t>(equals - line));
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        keys.push_back(key);
    }
    std::fclose(file);
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    const char* samples = argc > 1 ? argv[1] : BREMTIDE_SAMPLES_DIR;
    if (!SetCurrentDirectoryA(samples)) {
        std::printf("cannot enter the samples folder %s\n", samples);
        return 1;
    }
    CMessageTable table;
    Measure("SetLanguage(0), complete touch_e.ini", 21, [&] { table.SetLanguage(0, CString()); });
    std::printf("%-40s slot 6 \"%s\", slot 159 \"%s\"\n", "", table.Slot(6).GetString(),
                table.Slot(159).GetString());
    const std::vector<std::string> keys = KeysOf("touch_e.ini");
    std::printf("%-40s %u keys in the file\n", "", static_cast<unsigned>(keys.size()));
    Measure("  the same lookups, byte by byte", 21, [&] {
        ByteByByteReader file("touch_e.ini");
        CString text;
        for (const std::string& key : keys) file.GetString("Msg String", key.c_str(), text, "");
    });

    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    BenchReadAll(temp, 1 << 20, "ReadAll, 1 MB profile text");
    BenchReadAll(temp, 2 << 20, "ReadAll, 2 MB profile text");
    return 0;
}
