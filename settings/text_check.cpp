#include "text_check.h"

#include <cstdio>

TextFault FindTextFault(const char* path) {
    TextFault fault;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return fault;
    unsigned char block[16 * 1024];
    long at = 0;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        if (got == 0) break;
        if (at == 0 && got >= 2 && ((block[0] == 0xFF && block[1] == 0xFE) || (block[0] == 0xFE && block[1] == 0xFF))) {
            fault.kind = TextFault::kUtf16;
            fault.byteOrderMark[0] = block[0];
            fault.byteOrderMark[1] = block[1];
            break;
        }
        for (std::size_t i = 0; i < got && fault.kind == TextFault::kNone; ++i) {
            if (block[i] == 0x00 || block[i] == 0x1A) {
                fault.kind = block[i] == 0x00 ? TextFault::kNul : TextFault::kCtrlZ;
                fault.offset = at + static_cast<long>(i);
            }
        }
        if (fault.kind != TextFault::kNone) break;
        at += static_cast<long>(got);
    }
    std::fclose(file);
    return fault;
}
