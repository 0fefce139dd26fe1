// What a loaded library's export directory says of one ordinal. Windows'
// GetProcAddress may give a non-NULL address that is no function for an
// ordinal inside a table that is not numbered 1 to N, so a library's table is
// read here before any call through it.
#pragma once

#include <windows.h>

namespace controller {

enum class ExportedOrdinal {
    kPresent,              // an address of the library's own
    kForwarded,            // the table names a function of another library
    kNoTable,              // the library has no readable export directory
    kOutsideTable,         // below the table's base or past its end
    kNoAddress,            // a gap inside the table: its address is 0
    kAddressOutsideImage,  // an address beyond the library's image
};

// Reads the export directory of the library mapped at `image` (a module
// handle of a loaded library, or an image laid out as the loader lays it).
ExportedOrdinal FindExportedOrdinal(const void* image, unsigned ordinal);

// A few words for the log: "present", "a gap in its table", ...
const char* Describe(ExportedOrdinal state);

}  // namespace controller
