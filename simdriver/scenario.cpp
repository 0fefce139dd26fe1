#include "scenario.h"

#include <cstdlib>

#include "settings/ini_file.h"

namespace {

std::string Get(CIniFile& ini, const std::string& section, const char* key, const char* def) {
    CString value;
    ini.GetString(section.c_str(), key, value, def);
    return std::string(value.GetString(), static_cast<size_t>(value.GetLength()));
}

std::vector<int> ParseInts(const std::string& text, int def) {
    std::vector<int> values;
    for (const std::string& item : SplitList(text)) values.push_back(std::atoi(item.c_str()));
    if (values.empty()) values.push_back(def);
    return values;
}

// The endings a word names that carry no status of their own.
const struct {
    const char* word;
    EndingKind kind;
} kPlainEndings[] = {
    {"null", EndingKind::NullInfo}, {"none", EndingKind::NoReport}, {"silent", EndingKind::Silent},
    {"late", EndingKind::Late},     {"stay", EndingKind::Stay},     {"crash", EndingKind::Crash},
};

Ending ParseEnding(const std::string& word, int status, int result) {
    Ending ending;
    if (word == "fail") {
        ending.kind = EndingKind::Fail;
        ending.status = status;
        ending.result = result;
    } else if (word == "cancel") {
        ending.kind = EndingKind::Cancel;
        ending.status = kStatusCancelled;
        ending.result = 0;
    } else {
        for (const auto& plain : kPlainEndings)
            if (word == plain.word) ending.kind = plain.kind;
    }
    return ending;
}

CompletionMode ParseCompletion(const std::string& word) {
    if (word == "inline") return CompletionMode::Inline;
    if (word == "worker") return CompletionMode::Worker;
    return CompletionMode::Posted;
}

PrepareEnd ParsePrepareEnd(const std::string& word) {
    if (word == "1" || word == "fail") return PrepareEnd::Failure;
    if (word == "success") return PrepareEnd::Success;
    return PrepareEnd::None;
}

ContextKind ParseContext(const std::string& word) {
    if (word == "null") return ContextKind::Null;
    if (word == "other") return ContextKind::Other;
    return ContextKind::Given;
}

double ParseDouble(const std::string& text, double def) {
    return text.empty() ? def : std::atof(text.c_str());
}

}  // namespace

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            size_t first = item.find_first_not_of(' ');
            size_t last = item.find_last_not_of(' ');
            if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
            item.clear();
        } else {
            item += text[i];
        }
    }
    return items;
}

std::vector<TouchOffset> ParseOffsets(const std::string& text) {
    std::vector<TouchOffset> offsets;
    for (const std::string& item : SplitList(text)) {
        TouchOffset offset;
        offset.dx = std::atoi(item.c_str());
        const size_t colon = item.find(':');
        if (colon != std::string::npos) offset.dy = std::atoi(item.c_str() + colon + 1);
        offsets.push_back(offset);
    }
    return offsets;
}

void* ContextFor(ContextKind kind, void* given) {
    // Low in the address space, where nothing is ever mapped.
    if (kind == ContextKind::Other) return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x00000BAD));
    return kind == ContextKind::Null ? nullptr : given;
}

Scenario LoadScenarioFile(const char* path) {
    Scenario scenario;
    CIniFile ini(path);
    scenario.openErrno = !ini.IsOpen() ? (ini.OpenErrno() != 0 ? ini.OpenErrno() : -1) : 0;
    scenario.enumContext = ParseContext(Get(ini, "Scenario", "EnumContext", "given"));
    int count = 0;
    ini.GetInt("Scenario", "Controllers", count, 0);
    for (int i = 1; i <= count; ++i) {
        const std::string section = "Controller" + std::to_string(i);
        SimControllerConfig config;
        config.index = i;
        config.path = Get(ini, section, "Path", ("\\\\?\\sim#ctrl" + std::to_string(i)).c_str());
        config.openResults = SplitList(Get(ini, section, "Open", "auto"));
        if (config.openResults.empty()) config.openResults.push_back("auto");
        config.firmware = Get(ini, section, "Firmware", "FW 2.10");
        config.type = Get(ini, section, "Type", "SIM-4W");
        config.deviceName = Get(ini, section, "Name", ("Simulated touch controller " + std::to_string(i)).c_str());
        config.fillTexts = Get(ini, section, "FillTexts", "0") == "1";
        config.scribbleOnFailure = Get(ini, section, "ScribbleOnFailure", "0") == "1";
        config.calRequests = ParseInts(Get(ini, section, "CalRequest", "1"), 1);
        config.busy = ParseInts(Get(ini, section, "Busy", "0"), 0);
        config.busyForMs = std::atoi(Get(ini, section, "BusyFor", "0").c_str());
        config.busyCallMs = std::atoi(Get(ini, section, "BusyCallMs", "0").c_str());
        config.calTableAnswer = std::atoi(Get(ini, section, "CalTableAnswer", "1").c_str());
        config.calTableMs = std::atoi(Get(ini, section, "CalTableMs", "0").c_str());
        config.closeMs = std::atoi(Get(ini, section, "CloseMs", "0").c_str());
        const std::string doneHandle = Get(ini, section, "DoneHandle", "");
        config.namesOtherHandle = !doneHandle.empty();
        config.doneHandle = static_cast<std::int32_t>(std::atol(doneHandle.c_str()));
        config.lateEndMs = std::atoi(Get(ini, section, "LateEndMs", "0").c_str());
        config.stayMs = std::atoi(Get(ini, section, "StayMs", "0").c_str());
        config.repeatEndMs = std::atoi(Get(ini, section, "RepeatEndMs", "0").c_str());
        config.endInPrepare = ParsePrepareEnd(Get(ini, section, "EndInPrepare", "0"));
        config.endInPrepareFromWorker = Get(ini, section, "EndInPrepareThread", "caller") == "worker";
        config.windowLateMs = std::atoi(Get(ini, section, "WindowLateMs", "0").c_str());
        config.quitOnClose = Get(ini, section, "QuitOnClose", "0") == "1";
        config.context = ParseContext(Get(ini, section, "Context", "given"));
        for (const std::string& op : SplitList(Get(ini, section, "Fail", ""))) config.fail.insert(op);
        for (const std::string& op : SplitList(Get(ini, section, "FailAfterCalibration", "")))
            config.failAfterCalibration.insert(op);
        const int status = std::atoi(Get(ini, section, "Status", "1").c_str());
        const int result = std::atoi(Get(ini, section, "Result", "0").c_str());
        for (const std::string& word : SplitList(Get(ini, section, "Ending", "success")))
            config.endings.push_back(ParseEnding(word, status, result));
        if (config.endings.empty()) config.endings.push_back(Ending());
        config.completion = ParseCompletion(Get(ini, section, "Completion", "posted"));
        config.delayMs = std::atoi(Get(ini, section, "Delay", "50").c_str());
        config.pumpAfterEndMs = std::atoi(Get(ini, section, "PumpAfterEnd", "0").c_str());
        config.closeAfterEndMs = std::atoi(Get(ini, section, "CloseAfterEnd", "0").c_str());
        config.manual = Get(ini, section, "Mode", "auto") == "manual";
        config.timeoutMs = std::atoi(Get(ini, section, "Timeout", "0").c_str());
        config.maxResidualPx = ParseDouble(Get(ini, section, "MaxResidual", ""), config.maxResidualPx);
        config.touchOffsets = ParseOffsets(Get(ini, section, "TouchOffsets", ""));
        SensorModel& sensor = config.sensor;
        sensor.scaleX = ParseDouble(Get(ini, section, "RawScaleX", ""), sensor.scaleX);
        sensor.scaleY = ParseDouble(Get(ini, section, "RawScaleY", ""), sensor.scaleY);
        sensor.offsetX = ParseDouble(Get(ini, section, "RawOffsetX", ""), sensor.offsetX);
        sensor.offsetY = ParseDouble(Get(ini, section, "RawOffsetY", ""), sensor.offsetY);
        sensor.rotationDeg = ParseDouble(Get(ini, section, "Rotation", ""), sensor.rotationDeg);
        sensor.swapAxes = Get(ini, section, "SwapAxes", "0") == "1";
        config.jitterPx = std::atoi(Get(ini, section, "Jitter", "0").c_str());
        scenario.controllers.push_back(config);
    }
    return scenario;
}

Scenario DefaultScenario() {
    Scenario scenario;
    for (int i = 1; i <= 2; ++i) {
        SimControllerConfig config;
        config.index = i;
        config.path = "\\\\?\\sim#ctrl" + std::to_string(i);
        config.openResults = {"auto"};
        config.firmware = "FW 2.10";
        config.type = "SIM-4W";
        config.deviceName = "Simulated touch controller " + std::to_string(i);
        config.calRequests = {1};
        config.busy = {0};
        config.endings = {Ending()};
        config.completion = CompletionMode::Posted;
        config.delayMs = 600;
        config.timeoutMs = 120000;  // nobody touching a manual run: it still ends
        config.sensor.rotationDeg = i == 2 ? 1.5 : 0.0;
        config.sensor.swapAxes = i == 2;
        config.jitterPx = 3;
        scenario.controllers.push_back(config);
    }
    return scenario;
}
