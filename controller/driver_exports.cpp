#include "driver_exports.h"

namespace {

// Whether `size` bytes from `offset` lie inside `limit` bytes.
bool Inside(unsigned long long offset, unsigned long long size, unsigned long long limit) {
    return offset <= limit && size <= limit - offset;
}

// The forwarder's text at `rva`, up to its NUL, when the NUL lies inside the
// first `limit` bytes.
void ReadForwarder(const BYTE* base, DWORD rva, size_t limit, controller::ExportFound& found) {
    for (size_t end = rva; end < limit; ++end) {
        if (base[end] == '\0') {
            found.forwardedTo = reinterpret_cast<const char*>(base + rva);
            found.forwardedToLength = end - rva;
            return;
        }
    }
}

}  // namespace

namespace controller {

ExportFound FindExportedOrdinal(const void* image, size_t viewSize, unsigned ordinal) {
    ExportFound found;
    const BYTE* base = static_cast<const BYTE*>(image);
    if (base == nullptr || !Inside(0, sizeof(IMAGE_DOS_HEADER), viewSize)) return found;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return found;
    // The whole of the 32-bit headers inside the view before any of them is read.
    if (!Inside(static_cast<DWORD>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS32), viewSize)) return found;
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return found;
    // The image as its headers give it, but never more than may be read.
    const DWORD imageSize = nt->OptionalHeader.SizeOfImage;
    const size_t limit = imageSize < viewSize ? imageSize : viewSize;
    if (!Inside(static_cast<DWORD>(dos->e_lfanew), sizeof *nt, limit) ||
        nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
        return found;
    const IMAGE_DATA_DIRECTORY where = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (where.VirtualAddress == 0 || !Inside(where.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY), limit))
        return found;
    const IMAGE_EXPORT_DIRECTORY* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + where.VirtualAddress);
    if (!Inside(exports->AddressOfFunctions, 4ull * exports->NumberOfFunctions, limit)) return found;

    if (ordinal < exports->Base || ordinal - exports->Base >= exports->NumberOfFunctions) {
        found.state = ExportedOrdinal::kOutsideTable;
        return found;
    }
    const DWORD* addresses = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    const DWORD rva = addresses[ordinal - exports->Base];
    if (rva == 0) {
        found.state = ExportedOrdinal::kNoAddress;
    } else if (rva >= imageSize || rva >= limit) {
        found.state = ExportedOrdinal::kAddressOutsideImage;
    } else if (rva >= where.VirtualAddress && rva - where.VirtualAddress < where.Size) {
        // The loader takes an address inside the export directory for the
        // text "LIBRARY.Function" that names where the function really is.
        found.state = ExportedOrdinal::kForwarded;
        ReadForwarder(base, rva, limit, found);
    } else {
        found.state = ExportedOrdinal::kPresent;
    }
    return found;
}

size_t MappedImageSize(const void* module) {
    MEMORY_BASIC_INFORMATION region = {};
    if (module == nullptr || VirtualQuery(module, &region, sizeof region) == 0 || region.AllocationBase != module)
        return 0;
    const BYTE* base = static_cast<const BYTE*>(module);
    size_t size = 0;
    while (VirtualQuery(base + size, &region, sizeof region) != 0 && region.AllocationBase == module &&
           region.State == MEM_COMMIT && (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) == 0 && region.RegionSize > 0)
        size += region.RegionSize;
    return size;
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
