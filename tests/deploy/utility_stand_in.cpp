// Usage: utility_stand_in.exe MAGICNO SECONDS
// The vendor's running touch utility, for the deployment tests, which run
// bremtide.exe as a process of its own: a hidden window that carries MAGICNO
// as its user data. Prints the window's handle (decimal) once the window
// exists, then lives for SECONDS.
#include <cstdio>
#include <cstdlib>

#include "support/utility_window.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: utility_stand_in.exe MAGICNO SECONDS\n");
        return 2;
    }
    UtilityWindow utility(static_cast<LONG>(std::strtoul(argv[1], nullptr, 0)));
    std::printf("%lu\n", static_cast<unsigned long>(utility.Handle()));
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    return 0;
}
