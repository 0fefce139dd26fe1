// What a loaded library's export directory says of one ordinal. Windows'
// GetProcAddress may give a non-NULL address that is no function for an
// ordinal inside a table that is not numbered 1 to N, so a library's table is
// read here before any call through it.
#pragma once

#include <windows.h>

#include <cstddef>

namespace controller {

enum class ExportedOrdinal {
    kPresent,              // an address of the library's own
    kForwarded,            // the table names a function of another library
    kNoTable,              // the library has no readable export directory
    kOutsideTable,         // below the table's base or past its end
    kNoAddress,            // a gap inside the table: its address is 0
    kAddressOutsideImage,  // an address beyond the library's image
};

struct ExportFound {
    ExportedOrdinal state = ExportedOrdinal::kNoTable;
    // kForwarded: the text "LIBRARY.Function" or "LIBRARY.#ordinal" inside
    // the image, not NUL-ended; empty when it does not end inside the image.
    const char* forwardedTo = nullptr;
    size_t forwardedToLength = 0;
};

// Reads the export directory of the library mapped at `image`, of which
// `viewSize` bytes may be read (a module handle of a loaded library, or an
// image laid out as the loader lays it). Nothing outside those bytes is read,
// whatever the headers say.
ExportFound FindExportedOrdinal(const void* image, size_t viewSize, unsigned ordinal);

// The bytes that may be read of the loaded module at `module`: the readable
// regions of its one reservation, from its base on, as the memory manager
// knows them (never from the module's own headers). 0 for no module.
size_t MappedImageSize(const void* module);

// A few words for the log: "present", "a gap in its table", ...
const char* Describe(ExportedOrdinal state);

}  // namespace controller
