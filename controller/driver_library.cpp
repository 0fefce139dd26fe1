#include "driver_library.h"

#include "build_facts.h"

namespace {
// Every ordinal of the table, from vqlutility.def.
const unsigned kDriverOrdinals[] = {BREMTIDE_DRIVER_ORDINALS};
}  // namespace

namespace controller {

const char kDriverLibraryName[] = BREMTIDE_DRIVER_LIBRARY;

DriverBinding BindDriverLibrary() {
    DriverBinding binding;
    // Takes the current folder out of the search for every library this
    // process loads from now on; the standard order is kept otherwise.
    SetDllDirectoryW(L"");
    HMODULE library = LoadLibraryA(kDriverLibraryName);
    if (library == nullptr) {
        binding.error = GetLastError();
        if (binding.error == ERROR_SUCCESS) binding.error = ERROR_MOD_NOT_FOUND;
        return binding;
    }
    // A delay-loaded call to an operation the library lacks would end the
    // run with an exception: look for each before the first call.
    for (unsigned ordinal : kDriverOrdinals) {
        if (GetProcAddress(library, MAKEINTRESOURCEA(ordinal)) == nullptr) {
            binding.error = ERROR_PROC_NOT_FOUND;
            binding.missingOrdinal = ordinal;
            return binding;
        }
    }
    return binding;
}

}  // namespace controller
