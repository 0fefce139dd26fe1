#include "message_table.h"

#include "classlib/app_name.h"
#include "ini_file.h"
#include "settings_file.h"

namespace {

const char kSection[] = "Msg String";

const char* const kLanguageFiles[CMessageTable::kLanguageCount] = {
    "touch_e.ini",   "touch_tch.ini", "touch_sch.ini", "touch_jap.ini", "touch_spa.ini", "touch_fre.ini",
    "touch_ger.ini", "touch_ita.ini", "touch_por.ini", "touch_dut.ini", "touch_cze.ini", "touch_den.ini",
    "touch_fin.ini", "touch_heb.ini", "touch_nor.ini", "touch_swe.ini", "touch_kor.ini",
};

// Slots 34 to 36 come from the appearance file, not from the language file:
// the product name, the copyright notice and the version.
const int kProductNameSlot = 34;
const int kCopyrightSlot = 35;
const int kVersionSlot = 36;
const int kFirstAppearanceSlot = kProductNameSlot;
const int kLastAppearanceSlot = kVersionSlot;
const int kLanguageSlotCount = CMessageTable::kSlotCount - (kLastAppearanceSlot - kFirstAppearanceSlot + 1);

struct SlotEntry {
    const char* key;
    // The English default when it is not the key spelt out by the blank rule.
    const char* fixedDefault;
};

// Every slot in its fixed order; slot n is entry n - 1.
const SlotEntry kSlots[CMessageTable::kSlotCount] = {
    {"Interface", nullptr},
    {"Type", nullptr},
    {"FWVersion", "Version"},
    {"BaudRate", "BaudRate"},
    {"PanelList", "PanelList"},
    {"ActivePanel", nullptr},
    {"AddPanel", "Add"},
    {"SearchPanel", "Search"},
    {"RemovePanel", "Remove"},
    {"Sound", nullptr},
    // 11
    {"NoSound", nullptr},
    {"SoundTouchDown", "Touch Down"},
    {"SoundTouchUp", "Touch Up"},
    {"MouseMode", nullptr},
    {"Desktop", "Desktop Mode"},
    {"Drawing", "Drawing Mode"},
    {"ModeButton", nullptr},
    {"DoubleClickSpeed", nullptr},
    {"DoubleClickArea", nullptr},
    {"SlowDown", "Slower"},
    // 21
    {"SpeedUp", "Faster"},
    {"ShrinkArea", "Smaller"},
    {"ExpandArea", "Larger"},
    {"DrawTest", nullptr},
    {"Cal4Pt", "Cal 4 Point"},
    {"About", nullptr},
    {"Quit", nullptr},
    {"Advanced", nullptr},
    {"Advance", nullptr},
    {"Cal25Page", "25 pts calibration"},
    // 31
    {"Clear", nullptr},
    {"Cal25Pt", "25 pts Cal"},
    {"OEMProductName", " "},
    {"ProductName", nullptr},
    {"CopyRight", nullptr},
    {"Version", nullptr},
    {"CalHint", "Please touch the blinking symbol until beep or stop blinking"},
    {"4PtsCalOk", "4 points calibration finished. Press Ok to continue."},
    {"4PtsCalFail", "4 points calibration fail! Calibrate again?"},
    {"25PtsCalOk", "25 points calibration finished. Press Ok to continue."},
    // 41
    {"25PtsCalFail", "25 points calibration fail! Calibrate again?"},
    {"EEPROMFail", "Access EEPROM fail! Please Check it again!"},
    {"TrayDesktop", "Desktop"},
    {"TrayDrawing", "Drawing"},
    {"TrayName", "TouchScreen"},
    {"TrayMenuRightButton", "Right Button"},
    {"TrayMenuButton", "Button"},
    {"TrayExit", "Exit"},
    {"AddDeviceFound", " found a controller, add it?"},
    {"AddThisDevice", "Add this device?"},
    // 51
    {"NoMoreDevice", " No more controller"},
    {"DeviceFoundOn", " A Controller found on "},
    {"ConfirmToRemove", " Are your sure to remove this controller? "},
    {"ConfirmToClear25Pts", " Are you sure to clear 25 pts coefficients?"},
    {"Language", nullptr},
    {"General", nullptr},
    {"Setting", nullptr},
    {"Frequency", nullptr},
    {"Duration", nullptr},
    {"Visibility", "Cursor Visibility"},
    // 61
    {"MultiMonitors", "Use Multiple Monitors"},
    {"Monitors", nullptr},
    {"InstalledController", "Installed Controllers"},
    {"AutoMapping", nullptr},
    {"Apply", nullptr},
    {"NormalMode", nullptr},
    {"ClickOnTouch", nullptr},
    {"ClickOnRelease", nullptr},
    {"SpecialMode", nullptr},
    {"Information", nullptr},
    // 71
    {"ResolutionChanged", "The display resolution is changed! Please close Quillon and launch again!"},
    {"ParameterAdjustment", nullptr},
    {"Parameter", nullptr},
    {"ParameterA", nullptr},
    {"ParameterB", nullptr},
    {"ParameterC", nullptr},
    {"ParameterD", nullptr},
    {"ParameterE", nullptr},
    {"ParameterF", nullptr},
    {"FilterSwitch", "F/W Filter Switch"},
    // 81
    {"FilterEnable", "F/W Filter Enable"},
    {"FilterDisable", "F/W Filter Disable"},
    {"LiftOff", nullptr},
    {"Count", nullptr},
    {"Range", nullptr},
    {"SplitDisplayEnable", "Enable Split Display"},
    {"SplitSetting", nullptr},
    {"Resolution", nullptr},
    {"Location", nullptr},
    {"CurrentResolution", nullptr},
    // 91
    {"Left", nullptr},
    {"Right", nullptr},
    {"Top", nullptr},
    {"Bottom", nullptr},
    {"OffsetX", "OffsetX"},
    {"OffsetY", "OffsetY"},
    {"Pixel", nullptr},
    {"AdapterResolution", nullptr},
    {"TouchPanelLocation", nullptr},
    {"OK", "Ok"},
    // 101
    {"Cancel", nullptr},
    {"Half", "Upper Half"},
    {"Quarter", nullptr},
    {"LeftHalf", nullptr},
    {"TouchSensitivity", nullptr},
    {"GainFactor", "Gain Factor(0-4)"},
    {"Signal", "Signal Processing"},
    {"IntegrationConst", "Integration Constant(0-25)"},
    {"IntegrationGain", "Integration Gain (60 - 1000)"},
    {"BiasVoltage", "Bias Voltage(0-255)"},
    // 111
    {"Update", nullptr},
    {"Validate", nullptr},
    {"CapSetting", "Capacitive Setting"},
    {"Restart", nullptr},
    {"RestartWarnning",
     "It needs minitues to restart the controller. Please do not touch the touch screen before wait cursor "
     "disappered"},
    {"TakeEffect", "It needs restart firmware to take effect these setting"},
    {"PanelSize", "Size of Touchscreen"},
    {"Strong", nullptr},
    {"Weak", nullptr},
    {"SampleTime", nullptr},
    // 121
    {"BoundCoeff", "Bound Coefficient"},
    {"Bound", nullptr},
    {"BoundDefault", "Default"},
    {"BoundSwitch", "Bound Compensation Switch"},
    {"BoundEnable", "Bound Compensation Enable"},
    {"BoundDisable", "Bound Compensation Disable"},
    {"TouchScope", "Support Constant Touch"},
    {"AutoRightButton", "Support Auto Right Button"},
    {"Time", nullptr},
    {"OnePointCalibrate", "Support One Point Calibrate"},
    // 131
    {"Second", "sec"},
    {"TouchScopePage", "Mouse Emulation"},
    {"Option", nullptr},
    {"OnePtsApply", "Applied for next booting ?"},
    {"ClickOnTouchNoMove", "Click On Touch No move"},
    {"ClickOnReleaseNoMove", "Click On Release No move"},
    {"SupportEdge", "Support Edge Compensation"},
    {"SupportTouch", "Support Touch Function"},
    {"SupportCursorStabilization", "Support Cousor Stabilization"},
    {"RightHalf", nullptr},
    // 141
    {"UpperHalf", nullptr},
    {"BottomHalf", nullptr},
    {"Quarter1", nullptr},
    {"Quarter2", nullptr},
    {"Quarter3", nullptr},
    {"Quarter4", nullptr},
    {"Customized", nullptr},
    {"Configuration", "Split Display Configuration"},
    {"SplitDisplay", nullptr},
    {"WorkingArea", nullptr},
    // 151
    {"AccessEEPROM", nullptr},
    {"ReadEEPROM", "Reading from EEPROM"},
    {"WriteEEPROM", "Writing to EEPROM"},
    {"DeviceDone", "Serial Touchscreen Scan/Added Done!"},
    {"DeviceScanned", "Serial Ports Scanned:"},
    {"DeviceFounded", "New Serial Touchscreen Device(s) Founded:"},
    {"DeviceAdded", "New Serial Touchscreen Device(s) Added:"},
    {"ClickHere", nullptr},
    {"Sensitivity", nullptr},
};

bool IsSmallLetter(char ch) { return ch >= 'a' && ch <= 'z'; }
bool IsCapital(char ch) { return ch >= 'A' && ch <= 'Z'; }

// The key spelt out: a blank between each small letter and the capital after it.
CString SpellOut(const char* key) {
    CString text;
    for (const char* p = key; *p != '\0'; ++p) {
        text += *p;
        if (IsSmallLetter(p[0]) && IsCapital(p[1])) text += ' ';
    }
    return text;
}

bool IsAppearanceSlot(int number) {
    return number >= kFirstAppearanceSlot && number <= kLastAppearanceSlot;
}

// The English default of a language slot.
CString EnglishDefault(int number) {
    const SlotEntry& entry = kSlots[number - 1];
    return entry.fixedDefault != nullptr ? CString(entry.fixedDefault) : SpellOut(entry.key);
}

}  // namespace

CMessageTable::CMessageTable() = default;

const char* CMessageTable::LanguageFileName(unsigned language) {
    return language < kLanguageCount ? kLanguageFiles[language] : nullptr;
}

SettingsFileReport CMessageTable::SetLanguage(unsigned language, const CString& programFolder) {
    if (language >= kLanguageCount) return SettingsFileReport();
    CString name(kLanguageFiles[language]);
    PrependAppDirectory(name);
    CSettingsFile file(name, programFolder);
    const int read = LoadMessages(file.Reader());
    SettingsFileReport report = file.Report();
    report.valuesRead = read;
    report.valuesAsked = kLanguageSlotCount;
    return report;
}

// The class library's application name is the program's own name without
// its folder here: the application object is given no name and the program
// has no title string. So nothing is put in front, and the language file is
// looked for by its bare name (the settings file's lookup then tries the
// current folder and the program's).
void CMessageTable::PrependAppDirectory(CString& fileName) {
    const CString appName(AfxGetAppName());
    if (appName.IsEmpty()) return;
    const int backslash = appName.ReverseFind('\\');
    if (backslash < 0) return;
    fileName = appName.Left(backslash + 1) + fileName;
}

int CMessageTable::LoadMessages(CIniFile& file) {
    int read = 0;
    for (int number = 1; number <= kSlotCount; ++number) {
        if (IsAppearanceSlot(number)) continue;
        const CString defaultText = EnglishDefault(number);
        if (file.GetString(kSection, kSlots[number - 1].key, m_slots[number - 1], defaultText)) ++read;
    }
    return read;
}

void CMessageTable::SetProductTexts(const CString& productName, const CString& copyright, const CString& version) {
    m_slots[kProductNameSlot - 1] = productName;
    m_slots[kCopyrightSlot - 1] = copyright;
    m_slots[kVersionSlot - 1] = version;
}
