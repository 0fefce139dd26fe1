// Texts of the system code page made UTF-8 for the log: converted whole by
// the system, never byte by byte, since in the double-byte code pages (932,
// 936, 949, 950) the second byte of a character may be any byte from 0x40 up,
// the ASCII range included. And the log's UTF-8 made UTF-16 for the registry
// and the event log.
#include "run_log.h"

#include <windows.h>

#include <cstring>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD, for a byte that is no character
const std::size_t kReplacementBytes = sizeof kReplacement - 1;

// The bytes of `text` that make whole characters: all of them, unless the
// last is a lead byte without its second byte.
std::size_t WholeCharacters(const char* text, std::size_t length, UINT codePage) {
    std::size_t at = 0;
    while (at < length) {
        const std::size_t width = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[at])) ? 2 : 1;
        if (at + width > length) break;
        at += width;
    }
    return at;
}

// The UTF-8 length of the wide character (or surrogate pair) at `wide`.
std::size_t Utf8Length(const wchar_t* wide, std::size_t left) {
    const unsigned ch = wide[0];
    if (ch < 0x80) return 1;
    if (ch < 0x800) return 2;
    if (ch >= 0xD800 && ch <= 0xDBFF && left > 1 && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) return 4;
    return 3;
}

}  // namespace

namespace runlog {

Utf8FromAnsi::Utf8FromAnsi(const char* text) : Utf8FromAnsi(text, CP_ACP) {}

Utf8FromAnsi::Utf8FromAnsi(const char* text, unsigned codePage) {
    m_text[0] = '\0';
    const std::size_t room = sizeof m_text - 1;
    // More bytes than a line holds are never shown: the line is cut first.
    const std::size_t full = std::strlen(text);
    const std::size_t length = full > room ? room : full;
    const std::size_t whole = WholeCharacters(text, length, codePage);
    const bool loneLeadByte = full <= room && whole < length;

    // Every byte gives at most one wide character.
    wchar_t wide[kMaxLineBytes];
    int wideLength = 0;
    if (whole > 0) {
        wideLength = MultiByteToWideChar(codePage, 0, text, static_cast<int>(whole), wide,
                                         static_cast<int>(sizeof wide / sizeof wide[0]));
    }
    if (whole > 0 && wideLength <= 0) {
        // A code page the system does not know: the ASCII stays, the rest is marked.
        std::size_t put = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned char byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80 && put < room) {
                m_text[put++] = static_cast<char>(byte);
            } else if (byte >= 0x80 && put + kReplacementBytes <= room) {
                std::memcpy(m_text + put, kReplacement, kReplacementBytes);
                put += kReplacementBytes;
            }
        }
        m_text[put] = '\0';
        return;
    }

    // Whole characters only, as many as the room takes.
    std::size_t fit = 0, bytes = 0;
    while (fit < static_cast<std::size_t>(wideLength)) {
        const std::size_t next = Utf8Length(wide + fit, static_cast<std::size_t>(wideLength) - fit);
        if (bytes + next > room) break;
        bytes += next;
        fit += next == 4 ? 2 : 1;
    }
    int put = fit == 0 ? 0
                       : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(fit), m_text,
                                             static_cast<int>(room), nullptr, nullptr);
    if (put < 0) put = 0;
    if (loneLeadByte && fit == static_cast<std::size_t>(wideLength) &&
        static_cast<std::size_t>(put) + kReplacementBytes <= room) {
        std::memcpy(m_text + put, kReplacement, kReplacementBytes);
        put += static_cast<int>(kReplacementBytes);
    }
    m_text[put] = '\0';
}

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::wstring();  // not reached: CP_UTF8 replaces what is no UTF-8
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
    return wide;
}

bool WideFromUtf8(const char* text, wchar_t* wide, std::size_t room) {
    if (room == 0) return false;
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, static_cast<int>(room)) != 0) return true;
    wide[0] = L'\0';
    return false;
}

}  // namespace runlog
