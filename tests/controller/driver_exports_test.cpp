// The driver library's table of exports, read for each ordinal: from built
// libraries with a gap, a short table and a single export, and from images
// laid out by hand for what no linker here makes (an address past the image,
// a forwarder, a broken header), each followed by a page that may not be read.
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
        const ExportedOrdinal found =
            controller::FindExportedOrdinal(library, controller::MappedImageSize(library), c.ordinal).state;
        EXPECT_EQ(c.expected, found) << "ordinal " << c.ordinal << " of library " << std::string(path.begin(), path.end())
                                     << ": " << controller::Describe(found) << ", expected "
                                     << controller::Describe(c.expected);
        FreeLibrary(library);
    }
}

// An image of 4 KiB as the loader lays one out: headers at 0x40, the export
// directory at 0x200 (0x100 bytes long), its table of 3 addresses from base 7
// at 0x240. The page after it may not be read: a read past the image ends the
// test program.
class HandMadeImage {
public:
    static const DWORD kSize = 0x1000, kExports = 0x200, kExportsSize = 0x100, kAddresses = 0x240;

    HandMadeImage() {
        m_bytes = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * kSize, MEM_RESERVE, PAGE_NOACCESS));
        if (m_bytes == nullptr || VirtualAlloc(m_bytes, kSize, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            ADD_FAILURE() << "VirtualAlloc: " << GetLastError();
            return;
        }
        IMAGE_DOS_HEADER* dos = Dos();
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
    ~HandMadeImage() {
        if (m_bytes != nullptr) VirtualFree(m_bytes, 0, MEM_RELEASE);
    }
    HandMadeImage(const HandMadeImage&) = delete;
    HandMadeImage& operator=(const HandMadeImage&) = delete;

    IMAGE_DOS_HEADER* Dos() { return reinterpret_cast<IMAGE_DOS_HEADER*>(m_bytes); }
    IMAGE_NT_HEADERS32* Nt() { return reinterpret_cast<IMAGE_NT_HEADERS32*>(m_bytes + 0x40); }
    IMAGE_EXPORT_DIRECTORY* Exports() { return reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(m_bytes + kExports); }
    void SetAddress(unsigned ordinal, DWORD rva) { std::memcpy(m_bytes + kAddresses + 4 * (ordinal - 7), &rva, sizeof rva); }
    // Text at `rva`, with its NUL.
    void SetText(DWORD rva, const char* text) { std::memcpy(m_bytes + rva, text, std::strlen(text) + 1); }
    const void* Base() const { return m_bytes; }
    BYTE* m_bytes = nullptr;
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
        // Headers that begin, or end, past the last byte that may be read.
        {"header offset past the image", [](HandMadeImage& i) { i.Dos()->e_lfanew = HandMadeImage::kSize; }, 8,
         ExportedOrdinal::kNoTable},
        {"header offset far past the image", [](HandMadeImage& i) { i.Dos()->e_lfanew = 0x7FFFFFF0; }, 8,
         ExportedOrdinal::kNoTable},
        {"headers that run past the image",
         [](HandMadeImage& i) { i.Dos()->e_lfanew = HandMadeImage::kSize - 8; }, 8, ExportedOrdinal::kNoTable},
        {"a header's image size larger than what is mapped",
         [](HandMadeImage& i) {
             i.Nt()->OptionalHeader.SizeOfImage = 0x100000;
             i.SetAddress(8, HandMadeImage::kSize + 0x10);
         },
         8, ExportedOrdinal::kAddressOutsideImage},
        {"a 64-bit header", [](HandMadeImage& i) { i.Nt()->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR64_MAGIC; },
         8, ExportedOrdinal::kNoTable},
    };
    for (const auto& c : cases) {
        HandMadeImage image;
        c.change(image);
        const ExportedOrdinal found =
            controller::FindExportedOrdinal(image.Base(), HandMadeImage::kSize, c.ordinal).state;
        EXPECT_EQ(c.expected, found) << c.what << ": " << controller::Describe(found) << ", expected "
                                     << controller::Describe(c.expected);
    }
}

// A forwarder's text as the directory holds it, and none when its NUL lies
// past the image.
TEST(DriverExports, AForwardersTargetIsReadWithinTheImage) {
    const struct {
        const char* what;
        const char* text;  // at the end of the image when `atImageEnd`
        bool atImageEnd;
        const char* expected;  // null: none
    } cases[] = {
        {"by name", "vqlsupport.DrvGetCalBlock", false, "vqlsupport.DrvGetCalBlock"},
        {"by ordinal", "vqlsupport.#7", false, "vqlsupport.#7"},
        {"NUL at the image's last byte", "vqlsupport.X", true, "vqlsupport.X"},
        {"no NUL before the image ends", "vqlsupport.X", true, nullptr},
    };
    for (const auto& c : cases) {
        HandMadeImage image;
        const size_t length = std::strlen(c.text);
        const DWORD rva = c.atImageEnd ? HandMadeImage::kSize - static_cast<DWORD>(length) - 1 : HandMadeImage::kExports + 0x60;
        image.SetText(rva, c.text);
        if (c.expected == nullptr) image.m_bytes[HandMadeImage::kSize - 1] = 'X';
        // The directory reaches to the image's end, so the text lies inside it.
        image.Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].Size =
            HandMadeImage::kSize - HandMadeImage::kExports;
        image.SetAddress(8, rva);
        const controller::ExportFound found = controller::FindExportedOrdinal(image.Base(), HandMadeImage::kSize, 8);
        EXPECT_EQ(ExportedOrdinal::kForwarded, found.state) << c.what;
        EXPECT_EQ(c.expected == nullptr ? std::string() : std::string(c.expected),
                  std::string(found.forwardedTo == nullptr ? "" : found.forwardedTo, found.forwardedToLength))
            << c.what;
    }
}

// What may be read of a loaded library is what it maps, whatever its headers say.
TEST(DriverExports, TheMappedSizeOfALoadedLibraryCoversItsImage) {
    HMODULE library = LoadLibraryExW((TestFolder() + L"vqlutility.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(nullptr, library) << GetLastError();
    const BYTE* base = reinterpret_cast<const BYTE*>(library);
    const DWORD imageSize =
        reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew)
            ->OptionalHeader.SizeOfImage;
    const size_t mapped = controller::MappedImageSize(library);
    EXPECT_GE(mapped, imageSize);
    EXPECT_LT(mapped, imageSize + 0x1000u);
    EXPECT_EQ(0u, controller::MappedImageSize(base + 0x1000)) << "not a module's base";
    FreeLibrary(library);
}

}  // namespace
