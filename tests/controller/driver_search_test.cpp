// Where the driver library is looked for and where it is refused, for a run
// with administrator rights (PATH not searched) and one without: real files
// in folders of the test's own standing in for the program's, the system and
// the Windows folder; nothing is loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/driver_library.h"

namespace {

using controller::LibraryFound;

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

class DriverSearchPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_root = std::wstring(temp) + L"bremtide-search-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(m_root.c_str(), nullptr);
        for (const wchar_t* name : {L"program", L"system", L"windows", L"onpath", L"current", L"relative", L"slashed"})
            CreateDirectoryW((m_root + name).c_str(), nullptr);
        GetCurrentDirectoryW(MAX_PATH, m_oldCurrent);
        // A relative entry counts from the process's current folder.
        SetCurrentDirectoryW((m_root + L"current").c_str());
    }
    void TearDown() override {
        SetCurrentDirectoryW(m_oldCurrent);
        for (const wchar_t* name : {L"program", L"system", L"windows", L"onpath", L"current", L"relative", L"slashed"}) {
            DeleteFileW((m_root + name + L"\\vqlutility.dll").c_str());
            RemoveDirectoryW((m_root + name).c_str());
        }
        RemoveDirectoryW(m_root.c_str());
    }
    std::wstring Folder(const wchar_t* name) const { return m_root + name + L"\\"; }

    std::wstring m_root;
    wchar_t m_oldCurrent[MAX_PATH] = {};
};

TEST_F(DriverSearchPlaces, FoundInTheProtectedFoldersAndInPathOnlyWithoutAdministratorRights) {
    const struct {
        std::vector<const wchar_t*> placed;  // the folders that hold the library
        bool searchPath;                     // a run without administrator rights
        LibraryFound::Where where;
        const wchar_t* from;       // the folder of the path found (or refused)
        const char* refusedStart;  // with kNowhere: how the refused place begins (null: none)
    } cases[] = {
        {{L"program"}, false, LibraryFound::kProgramFolder, L"program", nullptr},
        {{L"program"}, true, LibraryFound::kProgramFolder, L"program", nullptr},
        {{L"system"}, false, LibraryFound::kSystemFolder, L"system", nullptr},
        {{L"windows"}, false, LibraryFound::kWindowsFolder, L"windows", nullptr},
        {{L"windows"}, true, LibraryFound::kWindowsFolder, L"windows", nullptr},
        {{L"system", L"program"}, false, LibraryFound::kProgramFolder, L"program", nullptr},
        {{L"windows", L"system", L"onpath"}, true, LibraryFound::kSystemFolder, L"system", nullptr},
        {{L"onpath"}, true, LibraryFound::kPathFolder, L"onpath", nullptr},
        {{L"onpath"}, false, LibraryFound::kNowhere, L"onpath", "a folder of PATH, which a run with administrator"},
        {{L"relative"}, true, LibraryFound::kNowhere, L"relative", "a folder that PATH names by a relative entry"},
        {{L"relative"}, false, LibraryFound::kNowhere, L"relative", "a folder that PATH names by a relative entry"},
        {{L"slashed"}, true, LibraryFound::kNowhere, L"slashed", "a folder that PATH names with forward slashes"},
        {{L"slashed"}, false, LibraryFound::kNowhere, L"slashed", "a folder that PATH names with forward slashes"},
        {{L"current"}, true, LibraryFound::kNowhere, L"current", "the current folder, which is never searched"},
        {{L"current"}, false, LibraryFound::kNowhere, L"current", "the current folder, which is never searched"},
        {{L"current", L"onpath"}, true, LibraryFound::kPathFolder, L"onpath", nullptr},
        {{L"current", L"onpath"}, false, LibraryFound::kNowhere, L"current", "the current folder"},
        {{}, true, LibraryFound::kNowhere, nullptr, nullptr},
    };
    // An absolute entry, a relative one and one with forward slashes.
    std::wstring slashed = Folder(L"slashed");
    for (wchar_t& c : slashed)
        if (c == L'\\') c = L'/';
    const std::wstring path = L"\"" + Folder(L"onpath") + L"\";..\\relative;" + slashed;
    const std::wstring program = Folder(L"program"), system = Folder(L"system"), windows = Folder(L"windows"),
                       current = Folder(L"current");
    for (const auto& c : cases) {
        std::string row;
        for (const wchar_t* place : c.placed) row += Narrow(place) + " ";
        row += c.searchPath ? "(no administrator rights)" : "(administrator rights)";
        for (const wchar_t* place : c.placed)
            ASSERT_TRUE(CopyFileW(L"C:\\windows\\system32\\kernel32.dll", (Folder(place) + L"vqlutility.dll").c_str(), FALSE))
                << row;
        controller::LibrarySearch search;
        search.programFolder = program.c_str();
        search.systemFolder = system.c_str();
        search.windowsFolder = windows.c_str();
        search.currentFolder = current.c_str();
        search.path = path.c_str();
        search.searchPath = c.searchPath;
        const LibraryFound found = controller::FindLibrary(search, L"vqlutility.dll");
        EXPECT_EQ(c.where, found.where) << row << ": " << controller::Describe(found.where) << ", expected "
                                        << controller::Describe(c.where);
        std::wstring expectedFolder = c.from == nullptr ? L"" : Folder(c.from);
        if (c.from != nullptr && std::wstring(c.from) == L"slashed") expectedFolder = slashed;
        if (c.from != nullptr && std::wstring(c.from) == L"relative") expectedFolder = L"..\\relative\\";
        EXPECT_EQ(Narrow(c.from == nullptr ? L"" : expectedFolder + L"vqlutility.dll"), Narrow(found.path)) << row;
        const std::string refused = found.refusedIn == nullptr ? "" : found.refusedIn;
        EXPECT_EQ(0u, refused.find(c.refusedStart == nullptr ? "" : c.refusedStart))
            << row << ": refused in '" << refused << "'";
        EXPECT_EQ(c.refusedStart == nullptr, found.refusedIn == nullptr) << row;
        for (const wchar_t* place : c.placed) DeleteFileW((Folder(place) + L"vqlutility.dll").c_str());
    }
}

}  // namespace
