// A program linked against the driver's import library, for the import check.
#include "controller/driver.h"

int main() {
    return DrvOpen("none") == 12345 ? 1 : 0;
}
