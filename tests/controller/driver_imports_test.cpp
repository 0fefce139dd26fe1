// The libraries an image imports, from built ones (the stand-in that needs a
// library of its own, the program) and from images laid out by hand, each
// followed by a page that may not be read. (The GNU linker leaves the
// delay-import directory empty, so only the hand-made images have one.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controller/driver_exports.h"
#include "controller/driver_imports.h"

namespace {

bool Collect(void* context, const char* name, size_t length) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(name, length));
    return true;
}

std::wstring TestFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

bool Has(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names)
        if (_stricmp(n.c_str(), name) == 0) return true;
    return false;
}

TEST(DriverImports, BuiltImagesNameTheLibrariesTheyImport) {
    const struct {
        const wchar_t* image;  // beside this test, or in a folder beside its folder
        const char* expected;
    } cases[] = {
        {L"..\\dep-driver\\vqlutility.dll", "vqlsupport.dll"},
        {L"..\\dep-driver\\vqlutility.dll", "KERNEL32.dll"},
        {L"bremtide.exe", "KERNEL32.dll"},
    };
    for (const auto& c : cases) {
        const std::wstring path = TestFolder() + c.image;
        const std::string shown(path.begin(), path.end());
        HMODULE mapped = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, mapped) << shown << ": error " << GetLastError();
        const void* base = reinterpret_cast<const void*>(reinterpret_cast<ULONG_PTR>(mapped) & ~static_cast<ULONG_PTR>(3));
        std::vector<std::string> names;
        EXPECT_TRUE(controller::ForEachImportedLibrary(base, controller::MappedImageSize(base), &Collect, &names)) << shown;
        EXPECT_TRUE(Has(names, c.expected)) << shown << " does not name " << c.expected;
        FreeLibrary(mapped);
    }
}

// A 4 KiB image: headers at 0x40, an import table at 0x200 of two
// descriptors and its end, a delay-import table at 0x280 of one and its end,
// the names at 0x300, 0x310 and 0x320.
class ImageWithImports {
public:
    static const DWORD kSize = 0x1000, kImports = 0x200, kDelayImports = 0x280, kFirstName = 0x300,
                       kSecondName = 0x310, kDelayedName = 0x320, kImageBase = 0x10000000;

    ImageWithImports() {
        m_bytes = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * kSize, MEM_RESERVE, PAGE_NOACCESS));
        if (m_bytes == nullptr || VirtualAlloc(m_bytes, kSize, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            ADD_FAILURE() << "VirtualAlloc: " << GetLastError();
            return;
        }
        Dos()->e_magic = IMAGE_DOS_SIGNATURE;
        Dos()->e_lfanew = 0x40;
        Nt()->Signature = IMAGE_NT_SIGNATURE;
        Nt()->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        Nt()->OptionalHeader.SizeOfImage = kSize;
        Nt()->OptionalHeader.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
        Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {kImports, 3 * sizeof(IMAGE_IMPORT_DESCRIPTOR)};
        Nt()->OptionalHeader.ImageBase = kImageBase;
        Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = {
            kDelayImports, 2 * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)};
        Descriptor(0)->Name = kFirstName;
        Descriptor(1)->Name = kSecondName;
        Delayed()->Attributes.AllAttributes = 1;  // offsets, not addresses
        Delayed()->DllNameRVA = kDelayedName;
        std::memcpy(m_bytes + kFirstName, "first.dll", 10);
        std::memcpy(m_bytes + kSecondName, "second.dll", 11);
        std::memcpy(m_bytes + kDelayedName, "delayed.dll", 12);
    }
    ~ImageWithImports() {
        if (m_bytes != nullptr) VirtualFree(m_bytes, 0, MEM_RELEASE);
    }
    ImageWithImports(const ImageWithImports&) = delete;
    ImageWithImports& operator=(const ImageWithImports&) = delete;

    IMAGE_DOS_HEADER* Dos() { return reinterpret_cast<IMAGE_DOS_HEADER*>(m_bytes); }
    IMAGE_NT_HEADERS32* Nt() { return reinterpret_cast<IMAGE_NT_HEADERS32*>(m_bytes + 0x40); }
    IMAGE_IMPORT_DESCRIPTOR* Descriptor(int n) {
        return reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(m_bytes + kImports) + n;
    }
    IMAGE_DELAYLOAD_DESCRIPTOR* Delayed() { return reinterpret_cast<IMAGE_DELAYLOAD_DESCRIPTOR*>(m_bytes + kDelayImports); }
    BYTE* m_bytes = nullptr;
};

TEST(DriverImports, HandMadeImagesAreReadOnlyWithinTheirBytes) {
    const struct {
        const char* what;
        void (*change)(ImageWithImports&);
        bool read;
        std::vector<std::string> names;
    } cases[] = {
        {"as made", [](ImageWithImports&) {}, true, {"first.dll", "second.dll", "delayed.dll"}},
        {"an old-style delay-import descriptor, with an address",
         [](ImageWithImports& i) {
             i.Delayed()->Attributes.AllAttributes = 0;
             i.Delayed()->DllNameRVA = ImageWithImports::kImageBase + ImageWithImports::kDelayedName;
         },
         true, {"first.dll", "second.dll", "delayed.dll"}},
        {"no import tables",
         [](ImageWithImports& i) {
             i.Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT] = {0, 0};
             i.Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT] = {0, 0};
         },
         true, {}},
        {"a delayed name past the image", [](ImageWithImports& i) { i.Delayed()->DllNameRVA = ImageWithImports::kSize; },
         false, {"first.dll", "second.dll"}},
        {"header offset past the image", [](ImageWithImports& i) { i.Dos()->e_lfanew = ImageWithImports::kSize; },
         false, {}},
        {"headers that run past the image",
         [](ImageWithImports& i) { i.Dos()->e_lfanew = ImageWithImports::kSize - 8; }, false, {}},
        {"a table whose end runs past the image",
         [](ImageWithImports& i) {
             i.Nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress =
                 ImageWithImports::kSize - 8;
         },
         false, {}},
        {"a name past the image", [](ImageWithImports& i) { i.Descriptor(1)->Name = 0x7FFFFFF0; }, false, {"first.dll"}},
        {"a name without its end before the image's",
         [](ImageWithImports& i) {
             std::memset(i.m_bytes + ImageWithImports::kSize - 8, 'x', 8);
             i.Descriptor(1)->Name = ImageWithImports::kSize - 8;
         },
         false, {"first.dll"}},
    };
    for (const auto& c : cases) {
        ImageWithImports image;
        c.change(image);
        std::vector<std::string> names;
        EXPECT_EQ(c.read, controller::ForEachImportedLibrary(image.m_bytes, ImageWithImports::kSize, &Collect, &names))
            << c.what;
        EXPECT_EQ(c.names, names) << c.what;
    }
}

}  // namespace
