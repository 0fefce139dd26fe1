// The manifest, the version resource and the message table of the built
// bremtide.exe (beside this test program), read as Windows reads them: the
// manifest through an activation context made from the program's resource 1,
// the version through the version API, the event texts as Event Viewer
// formats them.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/run_end_event.h"
#include "app/run_end_status.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ProgramPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1) + "bremtide.exe";
}

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text != L'\0'; ++text) narrow += static_cast<char>(*text);
    return narrow;
}

std::string GuidText(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// The project's version "1.2.3" as four numbers, the missing ones 0.
std::vector<WORD> ProjectVersionNumbers() {
    std::vector<WORD> numbers;
    std::istringstream in(BREMTIDE_PROJECT_VERSION);
    std::string part;
    while (std::getline(in, part, '.')) numbers.push_back(static_cast<WORD>(std::stoul(part)));
    numbers.resize(4, 0);
    return numbers;
}

// The items of a comma-separated manifest value, blanks around them dropped.
std::vector<std::string> Items(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t first = item.find_first_not_of(' ');
        const size_t last = item.find_last_not_of(' ');
        items.push_back(first == std::string::npos ? std::string() : item.substr(first, last - first + 1));
    }
    return items;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names) {
    std::vector<std::string>* list = reinterpret_cast<std::vector<std::string>*>(names);
    list->push_back(IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<UINT_PTR>(name)) : std::string(name));
    return TRUE;
}

// The program's manifest as the system understood it.
class Manifest : public ::testing::Test {
protected:
    void SetUp() override {
        ACTCTXA request = {};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = m_program.c_str();
        request.lpResourceName = MAKEINTRESOURCEA(1);
        m_context = CreateActCtxA(&request);
        ASSERT_NE(INVALID_HANDLE_VALUE, m_context)
            << "no valid manifest as resource 1 of " << m_program << " (error " << GetLastError() << ")";
    }
    void TearDown() override {
        if (m_context != INVALID_HANDLE_VALUE) ReleaseActCtx(m_context);
    }

    // A value of the manifest's windowsSettings, found by its XML namespace
    // and name as the system finds it; "(absent)" when there is none.
    std::string WindowsSetting(const wchar_t* xmlNamespace, const wchar_t* name) const {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        if (!QueryActCtxSettingsW(0, m_context, xmlNamespace, name, value, 64, &written)) return "(absent)";
        return Narrow(value);
    }

    // The supportedOS ids. Windows 10 1903 and later (and Wine 8) give each
    // element a 64-bit MaxVersionTested more, 32 bytes from offset 8; older
    // systems give 20-byte elements from offset 4.
    std::set<std::string> SupportedOsIds() const {
        BYTE buffer[2048] = {};
        SIZE_T size = 0;
        std::set<std::string> ids;
        if (!QueryActCtxW(0, m_context, nullptr, CompatibilityInformationInActivationContext, buffer, sizeof buffer,
                          &size))
            return ids;
        DWORD count = 0;
        std::memcpy(&count, buffer, sizeof count);
        size_t offset = 4, stride = 20;
        if (count > 0 && size == 8 + 32 * count) offset = 8, stride = 32;
        for (DWORD i = 0; i < count && offset + (i + 1) * stride <= size; ++i) {
            GUID id;
            DWORD type = 0;
            std::memcpy(&id, buffer + offset + i * stride, sizeof id);
            std::memcpy(&type, buffer + offset + i * stride + sizeof id, sizeof type);
            if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) ids.insert(GuidText(id));
        }
        return ids;
    }

    const std::string m_program = ProgramPath();
    HANDLE m_context = INVALID_HANDLE_VALUE;
};

TEST(EmbeddedResources, TheManifestIsResourceOneAndTheOnlyOne) {
    HMODULE program = LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, program) << ProgramPath();
    std::vector<std::string> names;
    EnumResourceNamesA(program, RT_MANIFEST, CollectName, reinterpret_cast<LONG_PTR>(&names));
    EXPECT_EQ(std::vector<std::string>{"1"}, names) << "Windows reads a program's manifest from resource 1 only";

    HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(1), RT_MANIFEST);
    ASSERT_NE(nullptr, found);
    const char* text = static_cast<const char*>(LockResource(LoadResource(program, found)));
    ASSERT_NE(nullptr, text);
    const std::string manifest(text, SizeofResource(program, found));
    EXPECT_EQ(0u, manifest.find("<?xml")) << manifest.substr(0, 80);
    FreeLibrary(program);
}

TEST_F(Manifest, RunsAsInvokerWithoutUiAccess) {
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
    SIZE_T size = 0;
    ASSERT_TRUE(QueryActCtxW(0, m_context, nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                             &size));
    EXPECT_EQ(ACTCTX_RUN_LEVEL_AS_INVOKER, level.RunLevel) << "run level " << level.RunLevel;
    EXPECT_EQ(0u, level.UiAccess);
}

TEST_F(Manifest, IsPerMonitorDpiAware) {
    std::printf("dpiAware '%s', dpiAwareness '%s'\n",
                WindowsSetting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware").c_str(),
                WindowsSetting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness").c_str());
    EXPECT_EQ("true/pm", WindowsSetting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"));
    // Windows takes the first item it knows: Windows 10 1607 knows only the
    // second, 1703 and later the first.
    EXPECT_EQ((std::vector<std::string>{"PerMonitorV2", "PerMonitor"}),
              Items(WindowsSetting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness")));
}

// The program's PE header, as the loader reads it.
TEST(ProgramHeader, IsTerminalServerAware) {
    HMODULE program = LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, program) << ProgramPath();
    // A data file's handle is its mapping's address plus 1 or 2, flags of the loader.
    const BYTE* image = reinterpret_cast<const BYTE*>(reinterpret_cast<UINT_PTR>(program) & ~static_cast<UINT_PTR>(3));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    ASSERT_EQ(IMAGE_DOS_SIGNATURE, dos->e_magic);
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
    ASSERT_EQ(static_cast<DWORD>(IMAGE_NT_SIGNATURE), nt->Signature);
    const WORD characteristics = nt->OptionalHeader.DllCharacteristics;
    std::printf("DllCharacteristics 0x%04x\n", characteristics);
    EXPECT_NE(0, characteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE);
    FreeLibrary(program);
}

TEST_F(Manifest, SupportsWindows7To11) {
    const std::set<std::string> expected = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    };
    const std::set<std::string> found = SupportedOsIds();
    for (const std::string& id : found) std::printf("supportedOS %s\n", id.c_str());
    EXPECT_EQ(expected, found);
}

// The version resource, through the same calls as Explorer's Details page.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = ProgramPath();
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &handle);
        ASSERT_NE(0u, size) << "no version resource in " << program;
        m_block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, m_block.data()));
    }

    const VS_FIXEDFILEINFO* Fixed() {
        void* info = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(m_block.data(), "\\", &info, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(info);
    }

    std::vector<WORD> Translations() {
        void* info = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(m_block.data(), "\\VarFileInfo\\Translation", &info, &length)) return {};
        const WORD* words = static_cast<const WORD*>(info);
        return std::vector<WORD>(words, words + length / sizeof(WORD));
    }

    // A value of the string table of US English, Unicode; "(absent)" when missing.
    std::string String(const char* name) {
        const std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
        void* info = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(m_block.data(), path.c_str(), &info, &length)) return "(absent)";
        return std::string(static_cast<const char*>(info));
    }

    std::vector<char> m_block;
};

TEST_F(VersionResource, NumbersAreTheProjectVersion) {
    const VS_FIXEDFILEINFO* fixed = Fixed();
    ASSERT_NE(nullptr, fixed);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    const std::vector<WORD> v = ProjectVersionNumbers();
    const DWORD high = MAKELONG(v[1], v[0]), low = MAKELONG(v[3], v[2]);
    std::printf("file version %u.%u.%u.%u, product version %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(high, fixed->dwFileVersionMS);
    EXPECT_EQ(low, fixed->dwFileVersionLS);
    EXPECT_EQ(high, fixed->dwProductVersionMS);
    EXPECT_EQ(low, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
    EXPECT_EQ(static_cast<DWORD>(VOS_NT_WINDOWS32), fixed->dwFileOS);
    EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask) << "no debug, pre-release or patched flag";
}

TEST_F(VersionResource, NamesTheProductAndItsMaker) {
    EXPECT_EQ((std::vector<WORD>{0x0409, 1200}), Translations()) << "one string table: US English, Unicode";
    const struct {
        const char* name;
        std::string expected;
    } rows[] = {
        {"CompanyName", "Corvanel"},
        {"ProductName", "Bremtide"},
        {"OriginalFilename", "bremtide.exe"},
        {"InternalName", "bremtide"},
        {"FileVersion", BREMTIDE_PROJECT_VERSION},
        {"ProductVersion", BREMTIDE_PROJECT_VERSION},
    };
    for (const auto& row : rows) {
        std::printf("%s '%s'\n", row.name, String(row.name).c_str());
        EXPECT_EQ(row.expected, String(row.name)) << row.name;
    }
    const std::string description = String("FileDescription");
    std::printf("FileDescription '%s'\n", description.c_str());
    EXPECT_NE("(absent)", description);
    EXPECT_NE(std::string::npos, description.find("Bremtide")) << description;
}


// An event's text as Event Viewer makes it: the program's message for the
// event's ID, with the event's inserts in place of %1, %2...
std::wstring EventText(HMODULE program, const RunEvent& event) {
    std::vector<DWORD_PTR> inserts;
    for (const std::wstring& insert : event.inserts) inserts.push_back(reinterpret_cast<DWORD_PTR>(insert.c_str()));
    wchar_t text[4096] = L"";
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, program, event.id,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text / sizeof text[0],
                       reinterpret_cast<va_list*>(inserts.data()));
    if (length == 0) return L"(no text: error " + std::to_wstring(GetLastError()) + L")";
    return std::wstring(text, length);
}

// Every end of a run, its event described from the outcome.
TEST(EmbeddedResources, EveryEventHasItsTextWithItsInserts) {
    HMODULE program = LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, program) << ProgramPath();
    run_end::RunFindings found;
    found.summary.reported = found.summary.asked = found.summary.calibrated = 2;
    found.sequenceEnded = true;
    found.rights.checked = true;
    found.logPath = "C:\\users\\kiosk\\Temp\\Bremtide.log";
    found.recordPath = "C:\\Windows\\qlCalData.txt";
    found.session.remoteMetric = true;
    found.handOverProcessId = 77;
    found.tries.allowed = 3;
    const struct {
        const char* name;
        run_end::RunEnd end;
        int failed;
        unsigned long used;
        bool removed;
        bool armed;
        const wchar_t* opening;
    } rows[] = {
        {"run done", run_end::RunEnd::kSequenceRan, 0, 0, true, true, L"Bremtide ran to its end"},
        {"run incomplete", run_end::RunEnd::kSequenceRan, 1, 0, false, true, L"Bremtide ran, but left work undone"},
        {"tries spent", run_end::RunEnd::kSequenceRan, 1, 2, true, true, L"Bremtide used the last of the tries allowed"},
        {"tries spent, the value stays", run_end::RunEnd::kSequenceRan, 1, 2, false, true,
         L"Bremtide's tries allowed are spent without finishing its job"},
        {"waiting for the driver library", run_end::RunEnd::kLibraryUnbound, 0, 0, false, true,
         L"Bremtide is waiting"},
        {"a run by hand", run_end::RunEnd::kSequenceRan, 1, 0, false, false, L"Bremtide was started by hand"},
        {"vendor's utility", run_end::RunEnd::kVendorUtility, 0, 0, false, true,
         L"Bremtide ended at once: the vendor's touch utility is running"},
        {"second instance", run_end::RunEnd::kSecondInstance, 0, 0, false, true,
         L"Bremtide ended at once: another run of Bremtide is under way"},
        {"remote session", run_end::RunEnd::kRemoteSession, 0, 0, false, true,
         L"Bremtide ended at once: this logon's session is not the console's"},
        {"hand-over unfinished", run_end::RunEnd::kHandOverUnfinished, 0, 0, false, true,
         L"Bremtide's elevated start did nothing"},
    };
    run_status::StatusWrite written;
    written.kind = run_status::StatusWrite::kWritten;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        run_end::RunFindings run = found;
        run.end = row.end;
        run.armed = row.armed;
        run.summary.failed = row.failed;
        run.summary.calibrated -= row.failed;
        run.tries.used = row.used;
        const run_end::RunOnceDecision decision = run_end::DecideRunOnce(run);
        run_end::Removal removal;
        removal.tried = decision.remove;
        removal.removed = decision.remove && row.removed;
        const run_end::Report report = run_end::ReportRunEnd(run, decision, removal);
        const RunEvent event = EventOf(report.eventNumber, report.eventType,
                                       run_end::EventInserts(report, run_status::DescribeWrite(written, report.code)));
        ASSERT_NE(0u, event.id);
        const std::wstring text = EventText(program, event);
        std::printf("event %lu:\n%ls\n", static_cast<unsigned long>(event.id & 0xFFFF), text.c_str());
        EXPECT_EQ(0u, text.find(row.opening)) << text.c_str();
        for (size_t i = 0; i < event.inserts.size(); ++i)
            EXPECT_NE(std::wstring::npos, text.find(event.inserts[i])) << "insert " << i + 1;
        EXPECT_EQ(std::wstring::npos, text.find(L'%')) << "an insert the event does not give";
    }
    // The event a start writes for a run it found under way that never ended.
    run_end::TriesFound tries = found.tries;
    tries.previousNeverEnded = true;
    tries.previousBegan = "2027-01-03T21:00:00Z";
    const run_end::PreviousRunReport previous = run_end::ReportPreviousRun(run_end::DecideStart(tries), found.logPath);
    std::vector<std::string> inserts = previous.inserts;
    inserts.push_back(run_status::DescribeWrite(written, previous.code));
    const RunEvent event = EventOf(previous.eventNumber, previous.eventType, inserts);
    const std::wstring text = EventText(program, event);
    EXPECT_EQ(0u, text.find(L"A run of Bremtide never reached its end")) << text.c_str();
    for (size_t i = 0; i < event.inserts.size(); ++i)
        EXPECT_NE(std::wstring::npos, text.find(event.inserts[i])) << "insert " << i + 1;
    EXPECT_EQ(std::wstring::npos, text.find(L'%'));
    FreeLibrary(program);
}

}  // namespace
