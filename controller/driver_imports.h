// The libraries a mapped image imports, plainly or delay-loaded, read from
// its import tables before any of its code runs: where each will come from
// is checked before the image is loaded.
#pragma once

#include <windows.h>

#include <cstddef>

namespace controller {

// Told one imported library's name (not NUL-ended, `length` characters);
// false stops the walk.
typedef bool (*ImportedLibraryVisit)(void* context, const char* name, size_t length);

// Calls `visit` for each library that the image mapped at `image` imports,
// of which `viewSize` bytes may be read: those of its import table, then
// those of its delay-import table. False when a table cannot be read whole
// (a header, a descriptor or a name outside those bytes): nothing outside
// them is read. True when the walk ended or `visit` stopped it.
bool ForEachImportedLibrary(const void* image, size_t viewSize, ImportedLibraryVisit visit, void* context);

}  // namespace controller
