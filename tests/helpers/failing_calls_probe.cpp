// A call made from a function of its own, in a file of its own: the compiler
// loads an import's address once per function, so a test that changes the
// import between two calls must make the later one elsewhere.
#include <windows.h>

BOOL DeleteFileFromElsewhere(const char* path) { return DeleteFileA(path); }
