// What makes a settings file other than ANSI text, the text the INI reader
// takes: a UTF-16 file (its byte-order mark), a NUL byte (which ends a text
// where the file goes on), or a Ctrl-Z (where the C runtime's text mode ends
// the file). The reader's results stand as they are; the log names the fault.
#pragma once

struct TextFault {
    enum Kind { kNone, kUtf16, kNul, kCtrlZ };
    Kind kind = kNone;
    long offset = 0;                 // of the NUL or the Ctrl-Z
    unsigned char byteOrderMark[2] = {0, 0};  // FF FE or FE FF, for kUtf16
};

// The first fault of the file at `path`, read as bytes; kNone when it has
// none or cannot be read.
TextFault FindTextFault(const char* path);
