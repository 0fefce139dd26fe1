// Start-up and shut-down figures of bremtide.exe under the stand-in driver,
// set beside minimal_starter.exe (which only opens one controller and starts
// its calibration). Every figure comes from the stand-in's journal, whose
// stamps count milliseconds from process creation, and from the system's
// creation and exit times of each process. Prints one Markdown table.
// Not a test: figures only.
//   startup_bench.exe [samples folder] [runs per program and size]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_process.h"

namespace {

const char* const kSampleFiles[] = {"touch_e.ini", "Touch.ini", "profile.txt", "Logo.bmp", "Logo1.bmp"};
const int kControllerCounts[] = {1, 16, 64};
const unsigned long kTimeLimitMs = 60000;

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string full(path);
    return full.substr(0, full.rfind('\\') + 1);
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every controller calibrates at once inside DrvCal4Start, so that a run with
// 64 controllers stays short; the first start is what the start-up figure
// measures, the last completion what the shut-down figure starts from.
std::string ScenarioText(int controllers) {
    std::string text = "[Scenario]\nControllers=" + std::to_string(controllers) + "\n";
    for (int i = 1; i <= controllers; ++i)
        text += "[Controller" + std::to_string(i) + "]\nPath=dev" + std::to_string(i) +
                "\nCompletion=inline\nDelay=1\n";
    return text;
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// A folder like the tool's installation: the sample language file, Touch.ini,
// the profile text and the two bitmaps, and the scenario.
bool PrepareFolder(const std::string& folder, const std::string& samples, int controllers) {
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* name : kSampleFiles) {
        if (!CopyFileA((samples + name).c_str(), (folder + name).c_str(), FALSE)) {
            std::fprintf(stderr, "cannot copy %s%s\n", samples.c_str(), name);
            return false;
        }
    }
    return WriteText(folder + "scenario.ini", ScenarioText(controllers));
}

struct Figures {
    std::vector<double> startMs;          // process creation to the first DrvCal4Start
    std::vector<double> firstCallMs;      // ... to the first driver call
    std::vector<double> mappedMs;         // ... to the first DrvSetSettings
    std::vector<double> shutdownMs;       // the last completion to process exit
    int failedRuns = 0;
};

// One run of a program; a run that does not end with code 0 and the expected
// calibrations counts as failed and gives no figure.
void MeasureOnce(const std::string& exe, const std::string& folder, int expectedStarts,
                 const char* firstCall, Figures& figures) {
    const std::string journalPath = folder + "journal.txt";
    DeleteFileA(journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_JOURNAL", journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_SCENARIO", (folder + "scenario.ini").c_str());
    const ProcessRun run = RunProgram(exe, folder, kTimeLimitMs);
    const std::vector<JournalEntry> journal = ReadJournal(journalPath);
    int starts = 0;
    for (const JournalEntry& entry : journal)
        if (entry.text.compare(0, 13, "DrvCal4Start ") == 0) ++starts;
    if (!run.ended || run.exitCode != 0 || starts != expectedStarts) {
        std::fprintf(stderr, "%s: a run ended %s, code %lu, %d of %d calibrations started\n", exe.c_str(),
                     run.ended ? "normally" : "at the time limit", run.exitCode, starts, expectedStarts);
        ++figures.failedRuns;
        return;
    }
    figures.startMs.push_back(FirstStamp(journal, "DrvCal4Start"));
    figures.firstCallMs.push_back(FirstStamp(journal, firstCall));
    figures.mappedMs.push_back(FirstStamp(journal, "DrvSetSettings"));
    figures.shutdownMs.push_back(run.lifetimeMs - LastStamp(journal, "@CalDone"));
}

std::string Ms(double value) {
    if (value < 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

std::string SignedMs(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f ms", value);
    return text;
}

void Row(const std::string& figure, const std::string& tool, const std::string& minimal,
         const std::string& difference, const std::string& ratio, const std::string& goal) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), tool.c_str(), minimal.c_str(),
                difference.c_str(), ratio.c_str(), goal.c_str());
}

std::string Plural(int controllers) {
    return std::to_string(controllers) + (controllers == 1 ? " controller" : " controllers");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string bin = ProgramFolder();
    std::string samples = argc > 1 ? argv[1] : BREMTIDE_SAMPLES_DIR;
    if (!samples.empty() && samples.back() != '\\' && samples.back() != '/') samples += '\\';
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string root = std::string(temp) + "bremtide-bench-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(root.c_str(), nullptr);

    const std::string tool = bin + "bremtide.exe";
    const std::string minimal = bin + "minimal_starter.exe";
    std::vector<Figures> toolFigures, minimalFigures;
    for (int controllers : kControllerCounts) {
        const std::string folder = root + std::to_string(controllers) + "\\";
        if (!PrepareFolder(folder, samples, controllers)) return 1;
        Figures toolRuns, minimalRuns;
        // One unmeasured run each first: the first run of a program in a
        // prefix also pays for the file cache and for creating the settings key.
        Figures warmUp;
        MeasureOnce(tool, folder, controllers, "DrvEnumControllers", warmUp);
        MeasureOnce(minimal, folder, 1, "DrvOpen", warmUp);
        for (int r = 0; r < runs; ++r) {
            // Side by side, alternating which goes first.
            if (r % 2 == 0) MeasureOnce(tool, folder, controllers, "DrvEnumControllers", toolRuns);
            MeasureOnce(minimal, folder, 1, "DrvOpen", minimalRuns);
            if (r % 2 == 1) MeasureOnce(tool, folder, controllers, "DrvEnumControllers", toolRuns);
        }
        toolFigures.push_back(toolRuns);
        minimalFigures.push_back(minimalRuns);
    }

    std::printf("| figure (median of %d runs) | bremtide.exe | minimal program | difference | ratio | goal |\n",
                runs);
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    std::vector<double> toolStarts;
    for (size_t i = 0; i < toolFigures.size(); ++i) {
        const double t = Median(toolFigures[i].startMs);
        const double m = Median(minimalFigures[i].startMs);
        toolStarts.push_back(t);
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f", m > 0 ? t / m : 0.0);
        Row("start-up to the first DrvCal4Start, " + Plural(kControllerCounts[i]), Ms(t), Ms(m), SignedMs(t - m),
            ratio, kControllerCounts[i] == 16 ? "at most +10 ms" : "");
    }
    for (size_t i = 0; i < toolFigures.size(); ++i) {
        const Figures& f = toolFigures[i];
        const double first = Median(f.firstCallMs);
        const double mapped = Median(f.mappedMs);
        const double start = Median(f.startMs);
        Row("where it goes, " + Plural(kControllerCounts[i]) +
                ": to the first driver call / discovery / mapping and the first start",
            Ms(first) + " / " + Ms(mapped - first) + " / " + Ms(start - mapped),
            Ms(Median(minimalFigures[i].firstCallMs)) + " to DrvOpen", "", "", "");
    }
    for (size_t i = 1; i < toolStarts.size(); ++i) {
        const int from = kControllerCounts[i - 1], to = kControllerCounts[i];
        Row("start-up per added controller, " + std::to_string(from) + " to " + std::to_string(to),
            Ms((toolStarts[i] - toolStarts[i - 1]) / (to - from)), "", "", "",
            i == 1 ? "linear: the same cost per controller" : "");
    }
    for (size_t i = 0; i < toolFigures.size(); ++i)
        Row("shut-down, the last completion to process exit, " + Plural(kControllerCounts[i]),
            Ms(Median(toolFigures[i].shutdownMs)), "", "", "",
            "500 ms + at most one 200 ms poll + a few ms");

    int failed = 0;
    for (size_t i = 0; i < toolFigures.size(); ++i) failed += toolFigures[i].failedRuns + minimalFigures[i].failedRuns;
    if (failed > 0) std::printf("\n%d runs failed and gave no figure.\n", failed);

    for (int controllers : kControllerCounts) {
        const std::string folder = root + std::to_string(controllers) + "\\";
        for (const char* name : kSampleFiles) DeleteFileA((folder + name).c_str());
        DeleteFileA((folder + "scenario.ini").c_str());
        DeleteFileA((folder + "journal.txt").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    RemoveDirectoryA(root.c_str());
    return failed > 0 ? 1 : 0;
}
