#include "driver_imports.h"

namespace {

bool Inside(unsigned long long offset, unsigned long long size, unsigned long long limit) {
    return offset <= limit && size <= limit - offset;
}

// The text at `rva`, NUL-ended inside the first `limit` bytes, or null.
const char* TextAt(const BYTE* base, size_t limit, DWORD rva, size_t* length) {
    for (size_t end = rva; end < limit; ++end)
        if (base[end] == '\0') {
            *length = end - rva;
            return reinterpret_cast<const char*>(base + rva);
        }
    return nullptr;
}

}  // namespace

namespace controller {

bool ForEachImportedLibrary(const void* image, size_t viewSize, ImportedLibraryVisit visit, void* context) {
    const BYTE* base = static_cast<const BYTE*>(image);
    if (base == nullptr || !Inside(0, sizeof(IMAGE_DOS_HEADER), viewSize)) return false;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
        !Inside(static_cast<DWORD>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS32), viewSize))
        return false;
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return false;
    const size_t limit = nt->OptionalHeader.SizeOfImage < viewSize ? nt->OptionalHeader.SizeOfImage : viewSize;
    const DWORD directories = nt->OptionalHeader.NumberOfRvaAndSizes;
    if (directories > IMAGE_DIRECTORY_ENTRY_IMPORT) {
        const IMAGE_DATA_DIRECTORY where = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (unsigned long long at = where.VirtualAddress; where.VirtualAddress != 0; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            if (!Inside(at, sizeof(IMAGE_IMPORT_DESCRIPTOR), limit)) return false;
            const IMAGE_IMPORT_DESCRIPTOR* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + at);
            if (library->Name == 0) break;
            size_t length = 0;
            const char* name = TextAt(base, limit, library->Name, &length);
            if (name == nullptr) return false;
            if (!visit(context, name, length)) return true;
        }
    }
    if (directories > IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT) {
        const IMAGE_DATA_DIRECTORY where = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
        for (unsigned long long at = where.VirtualAddress; where.VirtualAddress != 0;
             at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
            if (!Inside(at, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR), limit)) return false;
            const IMAGE_DELAYLOAD_DESCRIPTOR* library = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(base + at);
            if (library->DllNameRVA == 0) break;
            // An old-style descriptor holds addresses, not offsets.
            const DWORD rva = (library->Attributes.AllAttributes & 1) != 0
                                  ? library->DllNameRVA
                                  : library->DllNameRVA - nt->OptionalHeader.ImageBase;
            size_t length = 0;
            const char* name = TextAt(base, limit, rva, &length);
            if (name == nullptr) return false;
            if (!visit(context, name, length)) return true;
        }
    }
    return true;
}

}  // namespace controller
