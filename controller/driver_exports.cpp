#include "driver_exports.h"

namespace {

// Whether `size` bytes from `rva` lie inside an image of `imageSize` bytes.
bool Inside(DWORD rva, unsigned long long size, DWORD imageSize) {
    return rva <= imageSize && size <= imageSize - rva;
}

}  // namespace

namespace controller {

ExportedOrdinal FindExportedOrdinal(const void* image, unsigned ordinal) {
    const BYTE* base = static_cast<const BYTE*>(image);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return ExportedOrdinal::kNoTable;
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return ExportedOrdinal::kNoTable;
    const DWORD imageSize = nt->OptionalHeader.SizeOfImage;
    if (!Inside(static_cast<DWORD>(dos->e_lfanew), sizeof *nt, imageSize) ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
        return ExportedOrdinal::kNoTable;
    const IMAGE_DATA_DIRECTORY where = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (where.VirtualAddress == 0 || !Inside(where.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY), imageSize))
        return ExportedOrdinal::kNoTable;
    const IMAGE_EXPORT_DIRECTORY* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + where.VirtualAddress);
    if (!Inside(exports->AddressOfFunctions, 4ull * exports->NumberOfFunctions, imageSize))
        return ExportedOrdinal::kNoTable;

    if (ordinal < exports->Base || ordinal - exports->Base >= exports->NumberOfFunctions)
        return ExportedOrdinal::kOutsideTable;
    const DWORD* addresses = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    const DWORD rva = addresses[ordinal - exports->Base];
    if (rva == 0) return ExportedOrdinal::kNoAddress;
    if (rva >= imageSize) return ExportedOrdinal::kAddressOutsideImage;
    // The loader takes an address inside the export directory for the text
    // "LIBRARY.Function" that names where the function really is.
    if (rva >= where.VirtualAddress && rva - where.VirtualAddress < where.Size) return ExportedOrdinal::kForwarded;
    return ExportedOrdinal::kPresent;
}

const char* Describe(ExportedOrdinal state) {
    switch (state) {
        case ExportedOrdinal::kPresent: return "present";
        case ExportedOrdinal::kForwarded: return "forwarded to another library";
        case ExportedOrdinal::kNoTable: return "no readable table of exports";
        case ExportedOrdinal::kOutsideTable: return "outside its table of exports";
        case ExportedOrdinal::kNoAddress: return "a gap in its table of exports";
        case ExportedOrdinal::kAddressOutsideImage: return "an address outside the library";
    }
    return "unknown";
}

}  // namespace controller
