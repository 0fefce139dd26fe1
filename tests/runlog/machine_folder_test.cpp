// The machine-wide folders: made with the tool's own access list, and a
// folder or file that someone put in their place never used. Wine runs as one
// account with no file access lists of its own: the owners and lists of other
// accounts are read from descriptors made here, and what Wine can show (a
// file, a link or a folder every account may write, in a folder's place) is
// staged on the host.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <utility>

#include "runlog/machine_folder.h"
#include "runlog/run_log.h"
#include "runlog/this_account.h"
#include "support/file_bytes.h"
#include "support/host_files.h"
#include "support/machine_root_fixture.h"
#include "support/sim_fixture.h"

namespace {

class MachineFolderTest : public MachineRootTest {
protected:
    std::string Tool() const { return m_root + "\\Bremtide"; }
    std::string Logs() const { return Tool() + "\\Logs"; }
    // A host path, quoted for a host command, of a path under the root
    // (Wine maps only paths whose folder is there).
    std::string Host(const std::string& path) const {
        const std::string under = path.substr(m_root.size());
        std::string hostUnder;
        for (const char c : under) hostUnder += c == '\\' ? '/' : c;
        return HostQuoted(HostPathOf(m_root) + hostUnder);
    }

};

}  // namespace

TEST(MachineFolderAccess, RefusesAFolderAnotherAccountMayChangeOrWhoseFilesItMayRewrite) {
    const std::string me = runlog::Utf8FromWide(runlog::ThisAccount().SidText().c_str()).c_str();
    const std::string own = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;0x6;;;BU)(A;OICIIO;FA;;;CO)";
    // What a folder made under %ProgramData% by a standard user inherits.
    const std::string inherited = "D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)"
                                  "(A;OICIID;0x1200a9;;;BU)(A;CIID;DCLCRPCR;;;BU)";
    const struct {
        const char* what;
        std::string descriptor;
        const char* refusal;  // "" when used
    } cases[] = {
        {"the tool's own, the administrators' folder", "O:BA" + own, ""},
        {"the tool's own, SYSTEM's folder", "O:SY" + own, ""},
        {"the tool's own, made by this account", "O:" + me + own, ""},
        {"inherited, made by this account", "O:" + me + inherited, ""},
        {"the tool's own, made by another account", "O:S-1-5-21-1-2-3-1001" + own, "owned by another account (S-1-5-21-1-2-3-1001)"},
        {"inherited, made by another account", "O:S-1-5-21-1-2-3-1001" + inherited, "owned by another account"},
        {"no access list", "O:BA", "no access list"},
        {"every user full control", "O:BA" + own + "(A;OICI;FA;;;BU)", "lets S-1-5-32-545 delete or rename it"},
        {"Everyone may delete files in it", "O:BAD:P(A;OICI;FA;;;BA)(A;;0x40;;;WD)", "lets S-1-1-0 delete or rename it"},
        {"Everyone may change its access list", "O:BAD:P(A;OICI;FA;;;BA)(A;;WD;;;WD)", "lets S-1-1-0"},
        {"authenticated users may rewrite the files", "O:BAD:P(A;OICI;FA;;;BA)(A;OIIO;FW;;;AU)",
         "lets S-1-5-11 rewrite or delete the files made in it"},
        {"another user may delete the files", "O:BAD:P(A;OICI;FA;;;BA)(A;OIIO;SD;;;S-1-5-21-1-2-3-1001)",
         "lets S-1-5-21-1-2-3-1001 rewrite or delete the files"},
        {"users may only make files and read", "O:BAD:P(A;OICI;FA;;;BA)(A;;0x1200af;;;BU)", ""},
        {"users may rewrite files in a subfolder only", "O:BAD:P(A;OICI;FA;;;BA)(A;CIIO;FA;;;BU)", ""},
        {"a deny entry takes away", "O:BAD:P(A;OICI;FA;;;BA)(D;OICI;FA;;;WD)", ""},
    };
    for (const auto& c : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.descriptor.c_str(), SDDL_REVISION_1,
                                                                         &descriptor, nullptr))
            << c.what << ": " << c.descriptor;
        const runlog::ThisAccount account;
        ASSERT_NE(nullptr, account.Sid());
        const std::string refusal = runlog::WhyFolderIsRefused(descriptor, account.Sid());
        LocalFree(descriptor);
        if (c.refusal[0] == '\0')
            EXPECT_EQ("", refusal) << c.what;
        else
            EXPECT_NE(std::string::npos, refusal.find(c.refusal)) << c.what << ": came \"" << refusal << "\"";
    }
    // A null access list, which lets every account do anything.
    SECURITY_DESCRIPTOR open;
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    alignas(8) BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, administrators, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_NE(std::string::npos, runlog::WhyFolderIsRefused(&open, nullptr).find("no access list"));
}

TEST_F(MachineFolderTest, MakesBothFoldersWhenMissingAndFindsThemAgain) {
    for (int time = 1; time <= 2; ++time) {
        const runlog::MachineFolder folder = runlog::OpenMachineFolder(L"Logs");
        ASSERT_TRUE(folder.Usable()) << "time " << time << ": error " << folder.error << ", " << folder.refusedBecause;
        EXPECT_EQ(Widened(Logs()), folder.path) << "time " << time;
        EXPECT_EQ("", folder.refusedBecause);
        EXPECT_TRUE(GetFileAttributesA(Logs().c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        // Held: nobody renames it while it is used.
        EXPECT_FALSE(MoveFileA(Logs().c_str(), (Tool() + "\\Moved").c_str())) << "time " << time;
    }
    EXPECT_TRUE(MoveFileA(Logs().c_str(), (Tool() + "\\Moved").c_str())) << "let go once the folder is done with";
    const runlog::MachineFolder bad = runlog::OpenMachineFolder(L"..\\Elsewhere");
    EXPECT_FALSE(bad.Usable());
    EXPECT_EQ(static_cast<unsigned long>(ERROR_INVALID_NAME), bad.error);
}

TEST_F(MachineFolderTest, RefusesWhatWasPutInAFoldersPlaceAndLeavesItAsItIs) {
    const std::string elsewhere = m_root + "\\elsewhere";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
    const struct {
        const char* what;
        const char* host;    // staged on the host, with TOOL, LOGS and ELSEWHERE in it
        const char* folder;  // the one refused: "tool" or "logs"
        const char* refusal;
    } cases[] = {
        {"a file where the folder goes", "mkdir TOOL && echo planted > LOGS", "logs", "it is a file, not a folder"},
        {"a file where the tool's folder goes", "echo planted > TOOL", "tool", "it is a file, not a folder"},
        {"a link where the folder goes", "mkdir TOOL && ln -s ELSEWHERE LOGS", "logs", "it leads elsewhere"},
        {"a link where the tool's folder goes", "ln -s ELSEWHERE TOOL", "tool", "it leads elsewhere"},
        {"a folder every account may write", "mkdir -p LOGS && chmod 777 LOGS", "logs", "its access list lets S-1-1-0"},
        {"a tool's folder every account may write", "mkdir TOOL && chmod 777 TOOL", "tool", "its access list lets S-1-1-0"},
    };
    for (const auto& c : cases) {
        RunOnHost("rm -rf " + Host(Tool()));
        std::string command = c.host;
        for (const auto& name : {std::make_pair(std::string("TOOL"), Tool()), std::make_pair(std::string("LOGS"), Logs()),
                                 std::make_pair(std::string("ELSEWHERE"), elsewhere)}) {
            for (size_t at; (at = command.find(name.first)) != std::string::npos;)
                command.replace(at, name.first.size(), Host(name.second));
        }
        ASSERT_TRUE(RunOnHost(command)) << c.what << ": " << command;
        const runlog::MachineFolder folder = runlog::OpenMachineFolder(L"Logs");
        EXPECT_FALSE(folder.Usable()) << c.what;
        EXPECT_EQ(L"", folder.path) << c.what;
        const std::string refused = std::string(c.folder) == "tool" ? Tool() : Logs();
        EXPECT_EQ(0u, folder.refusedBecause.find(refused + ": ")) << c.what << ": " << folder.refusedBecause;
        EXPECT_NE(std::string::npos, folder.refusedBecause.find(c.refusal)) << c.what << ": " << folder.refusedBecause;
        const std::string planted = ReadWholeFile(refused);
        if (GetFileAttributesA(refused.c_str()) != INVALID_FILE_ATTRIBUTES &&
            !(GetFileAttributesA(refused.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
            EXPECT_EQ("planted\n", planted) << c.what << ": a file in its place is left as it is";
        }
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((elsewhere + "\\*").c_str(), &found);
        int entries = 0;
        if (search != INVALID_HANDLE_VALUE) {
            do ++entries; while (FindNextFileA(search, &found));
            FindClose(search);
        }
        EXPECT_EQ(2, entries) << c.what << ": nothing made where a link leads (only . and ..)";
    }
}

TEST_F(MachineFolderTest, OpensOnlyAPlainFileOfItsOwnInTheFolder) {
    const runlog::MachineFolder folder = runlog::OpenMachineFolder(L"Logs");
    ASSERT_TRUE(folder.Usable()) << folder.error << " " << folder.refusedBecause;
    const std::string outside = m_root + "\\outside.txt";
    ASSERT_TRUE(WriteWholeFile(outside, "outside"));
    ASSERT_TRUE(WriteWholeFile(Logs() + "\\own.txt", "own"));
    ASSERT_TRUE(CreateDirectoryA((Logs() + "\\folder.txt").c_str(), nullptr));
    ASSERT_TRUE(CreateHardLinkA((Logs() + "\\hard.txt").c_str(), outside.c_str(), nullptr));
    const std::string linked = m_root + "\\linked.txt";
    ASSERT_TRUE(WriteWholeFile(linked, "linked"));
    ASSERT_TRUE(RunOnHost("ln -s " + Host(linked) + " " + Host(Logs() + "\\link.txt")));
    const struct {
        const wchar_t* name;
        DWORD disposition;
        DWORD error;          // 0 when it opens or is refused
        const char* refusal;  // "" when it opens
    } cases[] = {
        {L"new.txt", CREATE_NEW, 0, ""},
        {L"own.txt", OPEN_ALWAYS, 0, ""},
        {L"own.txt", CREATE_NEW, ERROR_FILE_EXISTS, ""},
        {L"folder.txt", OPEN_EXISTING, ERROR_ACCESS_DENIED, ""},
        {L"hard.txt", OPEN_ALWAYS, 0, "hard link"},
        {L"link.txt", OPEN_ALWAYS, 0, "it leads elsewhere"},
        {L"..\\outside.txt", OPEN_EXISTING, ERROR_INVALID_NAME, ""},
        {L"own.txt:stream", OPEN_ALWAYS, ERROR_INVALID_NAME, ""},
        {L"", OPEN_ALWAYS, ERROR_INVALID_NAME, ""},
    };
    for (const auto& c : cases) {
        const std::string row(c.name, c.name + wcslen(c.name));
        const runlog::MachineFile file =
            runlog::OpenMachineFile(folder, c.name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, c.disposition);
        EXPECT_EQ(c.error, file.error) << row;
        EXPECT_EQ(c.error == 0 && c.refusal[0] == '\0', file.IsOpen()) << row << ": " << file.refusedBecause;
        if (c.refusal[0] != '\0') {
            EXPECT_NE(std::string::npos, file.refusedBecause.find(c.refusal)) << row << ": " << file.refusedBecause;
        }
    }
    EXPECT_EQ("outside", ReadWholeFile(outside)) << "nothing written through a link";
    EXPECT_EQ("linked", ReadWholeFile(linked)) << "nothing written through a link";
}
