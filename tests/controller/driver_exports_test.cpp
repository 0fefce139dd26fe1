// The driver library's table of exports, read for each ordinal: from built
// libraries with a gap, a short table and a single export, and from images
// laid out by hand for what no linker here makes (an address past the image,
// a forwarder, a broken header).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/driver_exports.h"

namespace {

using controller::ExportedOrdinal;

std::wstring TestFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

TEST(DriverExports, BuiltLibrariesShowEachOrdinalAsTheirDefSays) {
    const struct {
        const wchar_t* library;  // beside this test, or in a folder beside its folder
        unsigned ordinal;
        ExportedOrdinal expected;
    } cases[] = {
        {L"vqlutility.dll", 7, ExportedOrdinal::kPresent},
        {L"vqlutility.dll", 33, ExportedOrdinal::kPresent},
        {L"vqlutility.dll", 8, ExportedOrdinal::kNoAddress},  // not an operation of the table
        {L"vqlutility.dll", 6, ExportedOrdinal::kOutsideTable},
        {L"vqlutility.dll", 34, ExportedOrdinal::kOutsideTable},
        {L"..\\gap-driver\\vqlutility.dll", 19, ExportedOrdinal::kPresent},
        {L"..\\gap-driver\\vqlutility.dll", 21, ExportedOrdinal::kNoAddress},
        {L"..\\gap-driver\\vqlutility.dll", 22, ExportedOrdinal::kPresent},
        {L"..\\short-driver\\vqlutility.dll", 30, ExportedOrdinal::kPresent},
        {L"..\\short-driver\\vqlutility.dll", 31, ExportedOrdinal::kOutsideTable},
        {L"..\\partial-driver\\vqlutility.dll", 7, ExportedOrdinal::kOutsideTable},
        {L"..\\partial-driver\\vqlutility.dll", 13, ExportedOrdinal::kPresent},
        {L"..\\partial-driver\\vqlutility.dll", 14, ExportedOrdinal::kOutsideTable},
    };
    for (const auto& c : cases) {
        const std::wstring path = TestFolder() + c.library;
        // Mapped as the loader maps it, without running its code.
        HMODULE library = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(nullptr, library) << c.ordinal << ": error " << GetLastError();
        const ExportedOrdinal found = controller::FindExportedOrdinal(library, c.ordinal);
        EXPECT_EQ(c.expected, found) << "ordinal " << c.ordinal << " of library " << std::string(path.begin(), path.end())
                                     << ": " << controller::Describe(found) << ", expected "
                                     << controller::Describe(c.expected);
        FreeLibrary(library);
    }
}

// An image of 4 KiB as the loader lays one out: headers at 0x40, the export
// directory at 0x200 (0x100 bytes long), its table of 3 addresses from base 7
// at 0x240.
class HandMadeImage {
public:
    static const DWORD kSize = 0x1000, kExports = 0x200, kExportsSize = 0x100, kAddresses = 0x240;

    HandMadeImage() : m_bytes(kSize) {
        IMAGE_DOS_HEADER* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(m_bytes.data());
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = 0x40;
        Nt()->Signature = IMAGE_NT_SIGNATURE;
        Nt()->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        Nt()->OptionalHeader.SizeOfImage = kSize;
        Nt()->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = {kExports, kExportsSize};
        Exports()->Base = 7;
        Exports()->NumberOfFunctions = 3;
        Exports()->AddressOfFunctions = kAddresses;
        SetAddress(7, 0x800);
        SetAddress(8, 0x810);
        SetAddress(9, 0x820);
    }
    IMAGE_NT_HEADERS32* Nt() { return reinterpret_cast<IMAGE_NT_HEADERS32*>(m_bytes.data() + 0x40); }
    IMAGE_EXPORT_DIRECTORY* Exports() { return reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(m_bytes.data() + kExports); }
    void SetAddress(unsigned ordinal, DWORD rva) {
        std::memcpy(m_bytes.data() + kAddresses + 4 * (ordinal - 7), &rva, sizeof rva);
    }
    const void* Base() const { return m_bytes.data(); }
    std::vector<BYTE> m_bytes;
};

TEST(DriverExports, HandMadeImagesShowWhatIsNoFunction) {
    const struct {
        const char* what;
        void (*change)(HandMadeImage&);
        unsigned ordinal;
        ExportedOrdinal expected;
    } cases[] = {
        {"as made", [](HandMadeImage&) {}, 8, ExportedOrdinal::kPresent},
        {"ordinal past the table", [](HandMadeImage&) {}, 10, ExportedOrdinal::kOutsideTable},
        {"ordinal below the base", [](HandMadeImage&) {}, 6, ExportedOrdinal::kOutsideTable},
        {"address 0", [](HandMadeImage& i) { i.SetAddress(8, 0); }, 8, ExportedOrdinal::kNoAddress},
        {"address past the image", [](HandMadeImage& i) { i.SetAddress(8, HandMadeImage::kSize); }, 8,
         ExportedOrdinal::kAddressOutsideImage},
        {"address far past the image", [](HandMadeImage& i) { i.SetAddress(8, 0x80000000u); }, 8,
         ExportedOrdinal::kAddressOutsideImage},
        {"address inside the export directory: a forwarder's text",
         [](HandMadeImage& i) { i.SetAddress(8, HandMadeImage::kExports + 0x60); }, 8, ExportedOrdinal::kForwarded},
        {"address just after the export directory",
         [](HandMadeImage& i) { i.SetAddress(8, HandMadeImage::kExports + HandMadeImage::kExportsSize); }, 8,
         ExportedOrdinal::kPresent},
        {"no export directory",
         [](HandMadeImage& i) { i.Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT] = {0, 0}; }, 8,
         ExportedOrdinal::kNoTable},
        {"too few directories", [](HandMadeImage& i) { i.Nt()->OptionalHeader.NumberOfRvaAndSizes = 0; }, 8,
         ExportedOrdinal::kNoTable},
        {"export directory past the image",
         [](HandMadeImage& i) {
             i.Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress = HandMadeImage::kSize - 8;
         },
         8, ExportedOrdinal::kNoTable},
        {"table of addresses past the image", [](HandMadeImage& i) { i.Exports()->NumberOfFunctions = 0x40000000u; },
         8, ExportedOrdinal::kNoTable},
        {"not a DOS header", [](HandMadeImage& i) { i.m_bytes[0] = 'X'; }, 8, ExportedOrdinal::kNoTable},
        {"a 64-bit header", [](HandMadeImage& i) { i.Nt()->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC; },
         8, ExportedOrdinal::kNoTable},
    };
    for (const auto& c : cases) {
        HandMadeImage image;
        c.change(image);
        const ExportedOrdinal found = controller::FindExportedOrdinal(image.Base(), c.ordinal);
        EXPECT_EQ(c.expected, found) << c.what << ": " << controller::Describe(found) << ", expected "
                                     << controller::Describe(c.expected);
    }
}

}  // namespace
