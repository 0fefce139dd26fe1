#include "appearance.h"

#include <cstdio>
#include <new>
#include <optional>

#include "runlog/run_log.h"
#include "settings_file.h"
#include "settings_file_log.h"

namespace {
const char kAppearanceFile[] = "Touch.ini";
const char kSection[] = "OutLook";
const char kDefaultCopyright[] = "Copyright (C) Corvanel. All rights reserved.";
const int kAppearanceKeys = 9;

// One key of section OutLook into its destination; running out of memory
// while reading it leaves the default there. True when the value came from
// the file.
bool ReadKey(CIniFile& file, const char* key, CString& value, const char* defaultValue) {
    try {
        return file.GetString(kSection, key, value, defaultValue);
    } catch (const std::bad_alloc&) {
        try {
            value = defaultValue;
        } catch (const std::bad_alloc&) {
        }
    }
    return false;
}

// Where a bitmap is loaded from: its name, or beside the program when it
// is a relative name that is not in the current folder but is there. The
// choice is made here, not left to the system, which may look elsewhere.
CString BitmapPath(const CString& name, const CString& programFolder, bool* besideProgram) {
    *besideProgram = false;
    if (name.IsEmpty() || programFolder.IsEmpty() || !IsRelativeName(name)) return name;
    if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return name;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return name;
    try {
        const CString beside = programFolder + name;
        if (GetFileAttributesA(beside) == INVALID_FILE_ATTRIBUTES) return name;
        *besideProgram = true;
        return beside;
    } catch (const std::bad_alloc&) {
        return name;
    }
}

// The log names the bitmap as asked for, and where it was looked for from.
HBITMAP LoadBitmapFile(HINSTANCE instance, const CString& name, const CString& programFolder) {
    bool besideProgram = false;
    const CString path = BitmapPath(name, programFolder, &besideProgram);
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(instance, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    const DWORD error = bitmap != nullptr ? ERROR_SUCCESS : GetLastError();
    const runlog::Utf8FromAnsi asked(name);
    const runlog::FullPath folder(".");
    if (besideProgram && bitmap != nullptr)
        runlog::Line("bitmap \"%s\", not in %s: loaded from beside the program, %s", asked.c_str(), folder.c_str(),
                     runlog::FullPath(path).c_str());
    else if (besideProgram)
        runlog::Line("bitmap \"%s\", not in %s: not loaded from beside the program, %s (error %lu)", asked.c_str(),
                     folder.c_str(), runlog::FullPath(path).c_str(), error);
    else if (bitmap != nullptr)
        runlog::Line("bitmap \"%s\", looked for from %s: loaded", asked.c_str(), folder.c_str());
    else
        runlog::Line("bitmap \"%s\", looked for from %s: not loaded (error %lu)", asked.c_str(), folder.c_str(),
                     error);
    return bitmap;
}

void ReadProfileText(AppearanceSettings& appearance, const CString& programFolder) {
    // The profile is plain text, read whole with CR LF line ends; one too
    // large to hold leaves no profile text, and the line names the file that
    // was read (perhaps the one beside the program).
    std::optional<CSettingsFile> profile;
    try {
        profile.emplace(appearance.m_strProfile, programFolder);
        profile->Reader().ReadAll(appearance.m_strProfileText);
        char bytes[32];
        std::snprintf(bytes, sizeof bytes, "%d bytes", appearance.m_strProfileText.GetLength());
        settings::LogSettingsFile("profile text", profile->Report(), bytes, "no profile text");
    } catch (const std::bad_alloc&) {
        appearance.m_strProfileText = CString();
        runlog::Line("profile text %s: out of memory, left out",
                     runlog::FullPath(profile ? profile->Path() : appearance.m_strProfile).c_str());
    }
}
// The nine keys of "Touch.ini". Without memory for the file's names, every
// key takes its default.
void ReadAppearanceFile(AppearanceSettings& appearance, CMessageTable& messages, const CString& programFolder) {
    std::optional<CSettingsFile> file;
    try {
        file.emplace(kAppearanceFile, programFolder);
    } catch (const std::bad_alloc&) {
        runlog::Line("appearance file %s: out of memory, defaults", kAppearanceFile);
    }
    CIniFile noFile;
    CIniFile& reader = file ? file->Reader() : noFile;
    int read = 0;
    read += ReadKey(reader, "Title", appearance.m_strTitle, "Corvanel");
    read += ReadKey(reader, "AboutBitmap", appearance.m_strAboutBitmap, "Logo1.bmp");
    read += ReadKey(reader, "MainBitmap", appearance.m_strMainBitmap, "Logo.bmp");
    read += ReadKey(reader, "URL", appearance.m_strURL, "");
    read += ReadKey(reader, "Profile", appearance.m_strProfile, "profile.txt");
    read += ReadKey(reader, "CoCopyright", appearance.m_strCoCopyright, "");
    CString productName, copyright, version;
    read += ReadKey(reader, "ProductName", productName, "Touch Screen Utility");
    read += ReadKey(reader, "CopyRight", copyright, kDefaultCopyright);
    read += ReadKey(reader, "Version", version, "Version 0.0.0.0000");
    appearance.m_bHasCoCopyright = appearance.m_strCoCopyright.IsEmpty() ? FALSE : TRUE;
    try {
        messages.SetProductTexts(productName, copyright, version);
        if (!file) return;
        SettingsFileReport report = file->Report();
        report.valuesRead = read;
        report.valuesAsked = kAppearanceKeys;
        char used[96];
        settings::LogSettingsFile("appearance file", report,
                                  settings::ValuesUsed(report, "keys", "defaults", used, sizeof used), "defaults");
    } catch (const std::bad_alloc&) {
        runlog::Line("appearance file %s: out of memory after reading it", kAppearanceFile);
    }
}
}  // namespace

AppearanceSettings::~AppearanceSettings() {
    if (m_hAboutBitmap != nullptr) DeleteObject(m_hAboutBitmap);
    if (m_hMainBitmap != nullptr) DeleteObject(m_hMainBitmap);
}

namespace settings {

void LoadAppearance(AppearanceSettings& appearance, CMessageTable& messages, HINSTANCE instance) {
    // Nothing here is needed to calibrate: running out of memory in a part
    // leaves that part at its defaults, and the run goes on.
    CString programFolder;
    try {
        programFolder = ProgramFolder();
    } catch (const std::bad_alloc&) {
    }
    ReadAppearanceFile(appearance, messages, programFolder);
    if (!appearance.m_strProfile.IsEmpty())
        ReadProfileText(appearance, programFolder);
    else
        runlog::Line("no profile text named");

    appearance.m_hAboutBitmap = LoadBitmapFile(instance, appearance.m_strAboutBitmap, programFolder);
    appearance.m_hMainBitmap = LoadBitmapFile(instance, appearance.m_strMainBitmap, programFolder);
}

}  // namespace settings
