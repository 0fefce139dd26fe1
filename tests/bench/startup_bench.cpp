// Start-up and shut-down figures of bremtide.exe under the stand-in driver,
// set beside two anchors: minimal_starter.exe, which only opens one
// controller and starts its calibration, and unavoidable_work.exe, which does
// only the work the job cannot avoid (monitors, every controller opened and
// queried with the driver calls the tool makes, the mappings written, the
// first calibration started), for 1, 16, 64 and 256 controllers; the
// tool's steps up to the first DrvCal4Start, each a row, named and in the
// order of the tool's own table of steps (startup_steps.exe walks it); and
// the memory of the tool and of the unavoidable work once the first
// calibration window is up. Every figure comes from the stand-in's journal,
// whose stamps count milliseconds from process creation, and from the
// system's creation and exit times of each process. Prints one Markdown table.
// Not a test: figures only.
//   startup_bench.exe [samples folder] [runs per program and size]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_process.h"
#include "process_memory.h"
#include "support/file_bytes.h"
#include "support/scenario_text.h"

namespace {

const char* const kSampleFiles[] = {"touch_e.ini", "Touch.ini", "profile.txt", "Logo.bmp", "Logo1.bmp"};
const int kControllerCounts[] = {1, 16, 64, 256};
const size_t kCounts = sizeof kControllerCounts / sizeof kControllerCounts[0];
static_assert(kCounts == 4, "the goals below name four counts");
// The counts whose memory is read, and the goal at the largest.
const int kMemoryCounts[] = {1, 64, 256};
const int kMemoryRuns = 5;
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

// Every controller calibrates inside DrvCal4Start with touches 1 ms apart,
// so that a run with 64 controllers stays short; the first start is what the
// start-up figure measures, the last completion where shut-down begins.
std::string ScenarioText(int controllers) {
    return ScenarioOf(std::vector<std::string>(static_cast<size_t>(controllers), "Completion=inline\nDelay=1"));
}

// For the memory: the first calibration's window stays, so that the program
// is still there, its start-up done, when its memory is read.
std::string StayingScenarioText(int controllers) {
    std::vector<std::string> sections(static_cast<size_t>(controllers), "Completion=inline\nDelay=1");
    sections[0] = "Mode=manual\nEnding=stay";
    return ScenarioOf(sections);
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
    return WriteWholeFile(folder + "scenario.ini", ScenarioText(controllers)) &&
           WriteWholeFile(folder + "staying.ini", StayingScenarioText(controllers));
}

void UseFolder(const std::string& folder) {
    const std::string journalPath = folder + "journal.txt";
    DeleteFileA(journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_JOURNAL", journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_SCENARIO", (folder + "scenario.ini").c_str());
}

struct Figures {
    std::vector<double> startMs;      // process creation to the first DrvCal4Start
    std::vector<double> windowMs;     // ... to the first calibration window
    std::vector<double> shutdownMs;   // the last completion to process exit
    int failedRuns = 0;
};

// One run of a program; a run that does not end with code 0 and the expected
// calibrations counts as failed and gives no figure.
void MeasureOnce(const std::string& exe, const std::string& folder, int expectedStarts, Figures& figures) {
    UseFolder(folder);
    const ProcessRun run = RunProgram(exe, "", folder, kTimeLimitMs);
    const std::vector<JournalEntry> journal = ReadJournalEntries(folder + "journal.txt");
    int starts = 0;
    for (const JournalEntry& entry : journal)
        if (entry.text.compare(0, 13, "DrvCal4Start ") == 0) ++starts;
    if (!run.ended || run.exitCode != 0 || starts != expectedStarts) {
        std::fprintf(stderr, "%s: a run ended %s, code %lu, %d of %d calibrations started\n", exe.c_str(),
                     run.ended ? "by itself" : "at the time limit", run.exitCode, starts, expectedStarts);
        ++figures.failedRuns;
        return;
    }
    figures.startMs.push_back(FirstStamp(journal, "DrvCal4Start"));
    figures.windowMs.push_back(FirstStamp(journal, "@CalWindow"));
    figures.shutdownMs.push_back(run.lifetimeMs - LastStamp(journal, "@CalDone"));
}

// The runs of startup_steps.exe: the tool's own table of steps as it walked
// them (their names and what they do, in the order they began), each
// step's milliseconds up to the first DrvCal4Start, and the other figures.
struct StepRuns {
    std::vector<std::string> order;
    std::map<std::string, std::string> what;
    // A step that ended before the first DrvCal4Start: its time. The one
    // during which it came: its time up to it ("NAME" in `partly`).
    std::map<std::string, std::vector<double>> ms;
    std::map<std::string, bool> partly;
    std::map<std::string, std::vector<double>> figures;  // call_us, own_ms, calls_ms
};

// One run of startup_steps.exe. Its journal's stamps are whole milliseconds,
// counted down: the first DrvCal4Start came within the millisecond its stamp
// names, and is taken at the middle of it.
bool MeasureSteps(const std::string& exe, const std::string& folder, StepRuns& runs) {
    UseFolder(folder);
    const std::string output = folder + "steps.txt";
    DeleteFileA(output.c_str());
    const ProcessRun run = RunProgram(exe, output, folder, kTimeLimitMs);
    FILE* file = std::fopen(output.c_str(), "r");
    const double stampMs = FirstStamp(ReadJournalEntries(folder + "journal.txt"), "DrvCal4Start");
    const double startMs = stampMs + 0.5, startBeforeMs = stampMs + 1;
    if (!run.ended || run.exitCode != 0 || file == nullptr || stampMs < 0) {
        if (file != nullptr) std::fclose(file);
        std::fprintf(stderr, "%s: a run failed\n", exe.c_str());
        return false;
    }
    const bool first = runs.order.empty();
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char word[64], step[64];
        double begun = 0, ended = 0, value = 0;
        int whatAt = 0;
        if (std::sscanf(line, "step %63s %lf %lf %n", step, &begun, &ended, &whatAt) == 3 && whatAt > 0) {
            std::string what = line + whatAt;
            while (!what.empty() && (what.back() == '\n' || what.back() == '\r')) what.pop_back();
            if (first) {
                runs.order.push_back(step);
                runs.what[step] = what;
            }
            if (begun >= startBeforeMs || ended < 0) continue;
            const bool partly = ended > startBeforeMs;
            runs.partly[step] = runs.partly[step] || partly;
            runs.ms[step].push_back(partly ? std::max(0.0, startMs - begun) : ended - begun);
        } else if (std::sscanf(line, "%63s %lf", word, &value) == 2) {
            runs.figures[word].push_back(value);
        }
    }
    std::fclose(file);
    DeleteFileA(output.c_str());
    return true;
}

// The memory of a program once its first calibration window is up: the
// median of a few runs.
struct MemoryFigures {
    std::vector<double> peakWorkingSetMB, privateMB;
};

void MeasureMemory(const std::string& exe, const std::string& folder, MemoryFigures& figures) {
    const std::string journalPath = folder + "journal.txt";
    DeleteFileA(journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_JOURNAL", journalPath.c_str());
    SetEnvironmentVariableA("VQLSIM_SCENARIO", (folder + "staying.ini").c_str());
    const ProcessMemory memory = MemoryOnceJournalShows(exe, folder, journalPath, "@CalWindow", kTimeLimitMs);
    if (!memory.read) {
        std::fprintf(stderr, "%s: its memory could not be read\n", exe.c_str());
        return;
    }
    figures.peakWorkingSetMB.push_back(memory.peakWorkingSetMB);
    figures.privateMB.push_back(memory.privateMB);
}

// The difference of runs made side by side, pair by pair: the machine's
// drift from one minute to the next then falls out. Without pairs (a failed
// run) it is the difference of the medians.
double PairedDifference(const std::vector<double>& tool, const std::vector<double>& minimal) {
    if (tool.size() != minimal.size() || tool.empty()) return Median(tool) - Median(minimal);
    std::vector<double> differences;
    for (size_t r = 0; r < tool.size(); ++r) differences.push_back(tool[r] - minimal[r]);
    return Median(differences);
}

std::string Ms(double value) {
    if (value < 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return text;
}

std::string SignedMs(double value) {
    if (value != value) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f ms", value);
    return text;
}

std::string Ratio(double a, double b) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", b > 0 ? a / b : 0.0);
    return text;
}

void Row(const std::string& figure, const std::string& tool, const std::string& minimal = "",
         const std::string& difference = "", const std::string& ratio = "", const std::string& goal = "") {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), tool.c_str(), minimal.c_str(),
                difference.c_str(), ratio.c_str(), goal.c_str());
}

std::string Plural(int controllers) {
    return std::to_string(controllers) + (controllers == 1 ? " controller" : " controllers");
}

void RemoveFolder(const std::string& folder) {
    for (const char* name : kSampleFiles) DeleteFileA((folder + name).c_str());
    DeleteFileA((folder + "scenario.ini").c_str());
    DeleteFileA((folder + "staying.ini").c_str());
    DeleteFileA((folder + "journal.txt").c_str());
    RemoveDirectoryA(folder.c_str());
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
    const std::string unavoidable = bin + "unavoidable_work.exe";
    std::vector<Figures> toolFigures, minimalFigures, unavoidableFigures;
    std::vector<StepRuns> steps;
    std::map<int, MemoryFigures> toolMemory, unavoidableMemory;
    int failed = 0;
    for (int controllers : kControllerCounts) {
        const std::string folder = root + std::to_string(controllers) + "\\";
        if (!PrepareFolder(folder, samples, controllers)) return 1;
        Figures toolRuns, minimalRuns, unavoidableRuns, warmUp;
        // One unmeasured run each first: the first run of a program in a
        // prefix also pays for the file cache and for creating the settings key.
        MeasureOnce(tool, folder, controllers, warmUp);
        MeasureOnce(minimal, folder, 1, warmUp);
        MeasureOnce(unavoidable, folder, 1, warmUp);
        for (int r = 0; r < runs; ++r) {
            // Side by side, each program first in turn.
            for (int turn = 0; turn < 3; ++turn) {
                switch ((r + turn) % 3) {
                case 0: MeasureOnce(tool, folder, controllers, toolRuns); break;
                case 1: MeasureOnce(minimal, folder, 1, minimalRuns); break;
                default: MeasureOnce(unavoidable, folder, 1, unavoidableRuns); break;
                }
            }
        }
        steps.emplace_back();
        for (int r = 0; r < runs; ++r)
            if (!MeasureSteps(bin + "startup_steps.exe", folder, steps.back())) ++failed;
        if (std::find(std::begin(kMemoryCounts), std::end(kMemoryCounts), controllers) != std::end(kMemoryCounts))
            for (int r = 0; r < kMemoryRuns; ++r) {
                MeasureMemory(tool, folder, toolMemory[controllers]);
                MeasureMemory(unavoidable, folder, unavoidableMemory[controllers]);
            }
        toolFigures.push_back(toolRuns);
        minimalFigures.push_back(minimalRuns);
        unavoidableFigures.push_back(unavoidableRuns);
        failed += toolRuns.failedRuns + minimalRuns.failedRuns + unavoidableRuns.failedRuns;
        RemoveFolder(folder);
    }
    RemoveDirectoryA(root.c_str());

    std::printf("| figure (median of %d runs) | bremtide.exe | the other program | difference (median of pairs) | ratio | goal |\n",
                runs);
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    // Each start-up figure against each anchor, to the first DrvCal4Start
    // and to the first calibration window.
    const struct {
        const char* over;
        const std::vector<Figures>* figures;
        const char* goals[kCounts];  // for each count of kControllerCounts
    } anchors[] = {
        {"the minimal program", &minimalFigures, {"", "at most +10 ms", "", ""}},
        {"the unavoidable work", &unavoidableFigures, {"at most +3 ms", "at most +3 ms", "at most +3 ms", "at most +3 ms"}},
    };
    const struct {
        const char* upTo;
        std::vector<double> Figures::*values;
    } ends[] = {{"the first DrvCal4Start", &Figures::startMs}, {"the first calibration window", &Figures::windowMs}};
    for (const auto& end : ends) {
        for (const auto& anchor : anchors) {
            for (size_t i = 0; i < toolFigures.size(); ++i) {
                const std::vector<double>& t = toolFigures[i].*end.values;
                const std::vector<double>& a = (*anchor.figures)[i].*end.values;
                Row(std::string("start-up to ") + end.upTo + " over " + anchor.over + ", " + Plural(kControllerCounts[i]),
                    Ms(Median(t)), Ms(Median(a)), SignedMs(PairedDifference(t, a)), Ratio(Median(t), Median(a)),
                    end.values == &Figures::startMs ? anchor.goals[i] : "");
            }
        }
    }
    for (size_t i = 1; i < toolFigures.size(); ++i) {
        const int from = kControllerCounts[i - 1], to = kControllerCounts[i];
        const double t = (Median(toolFigures[i].startMs) - Median(toolFigures[i - 1].startMs)) / (to - from);
        const double m = (Median(minimalFigures[i].startMs) - Median(minimalFigures[i - 1].startMs)) / (to - from);
        Row("start-up per added controller, " + std::to_string(from) + " to " + std::to_string(to), SignedMs(t), SignedMs(m),
            SignedMs(t - m));
    }
    // The tool's steps up to the first DrvCal4Start, each for every count of
    // controllers, in the order the tool's table has them.
    std::string counts;
    for (int controllers : kControllerCounts) counts += (counts.empty() ? "" : "/") + std::to_string(controllers);
    const std::vector<std::string> order = steps.empty() ? std::vector<std::string>() : steps.front().order;
    for (const std::string& step : order) {
        std::string cell;
        bool partly = false;
        bool any = false;
        for (size_t i = 0; i < steps.size(); ++i) {
            auto at = steps[i].ms.find(step);
            any = any || at != steps[i].ms.end();
            partly = partly || steps[i].partly[step];
            cell += (cell.empty() ? "" : " / ") + Ms(at != steps[i].ms.end() ? Median(at->second) : -1);
        }
        if (!any) continue;  // after the first DrvCal4Start
        Row(std::string("start-up step for ") + counts + " controllers: " + steps.front().what[step] +
                (partly ? ", up to the first DrvCal4Start" : ""),
            cell);
    }
    // Linear growth, free of the loader's spread: discovery and mapping for
    // each controller, measured alone run by run; the stand-in's time for the
    // same driver calls; and the difference, the tool's own work.
    const struct {
        const char* what;
        double sign;  // of the stand-in's calls
        const char* goal;
    } perControllerRows[] = {
        {"discovery and mapping, per controller, measured alone (each controller added and mapped as in the run, "
         "without the stand-in's enumeration around it)", 0, ""},
        {"the stand-in's part of it: the same 13 driver calls a controller alone", -1, ""},
        {"the tool's own discovery and mapping, per controller: the difference", 1, "at most 0.15 ms at every count"},
    };
    for (const auto& row : perControllerRows) {
        std::string cell;
        for (size_t i = 0; i < steps.size(); ++i) {
            auto& at = steps[i].figures;
            std::vector<double> perController;
            if (at["own_ms"].size() == at["calls_ms"].size())
                for (size_t r = 0; r < at["own_ms"].size(); ++r) {
                    const double ms = row.sign == 0 ? at["own_ms"][r]
                                      : row.sign < 0 ? at["calls_ms"][r]
                                                     : at["own_ms"][r] - at["calls_ms"][r];
                    perController.push_back(ms / kControllerCounts[i]);
                }
            char text[32];
            std::snprintf(text, sizeof text, "%.3f ms", Median(perController));
            cell += (cell.empty() ? "" : " / ") + std::string(text);
        }
        Row(std::string(row.what) + ", for " + counts + " controllers", cell, "", "", "", row.goal);
    }
    std::string callCell;
    for (size_t i = 0; i < steps.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f us", Median(steps[i].figures["call_us"]));
        callCell += (callCell.empty() ? "" : " / ") + std::string(text);
    }
    Row("one journalled call of the stand-in driver, for " + counts + " controllers", callCell);
    for (size_t i = 0; i < toolFigures.size(); ++i)
        Row("shut-down, the last completion to process exit, " + Plural(kControllerCounts[i]),
            Ms(Median(toolFigures[i].shutdownMs)), "", "", "", "500 ms + at most one 200 ms poll + a few ms");
    for (int controllers : kMemoryCounts) {
        const MemoryFigures& t = toolMemory[controllers];
        const MemoryFigures& u = unavoidableMemory[controllers];
        const struct {
            const char* what;
            std::vector<double> MemoryFigures::*values;
        } kinds[] = {{"peak working set", &MemoryFigures::peakWorkingSetMB},
                     {"private bytes", &MemoryFigures::privateMB}};
        for (const auto& kind : kinds) {
            const double tool = Median(t.*kind.values), other = Median(u.*kind.values);
            char cells[3][32];
            std::snprintf(cells[0], sizeof cells[0], "%.2f MB", tool);
            std::snprintf(cells[1], sizeof cells[1], "%.2f MB", other);
            std::snprintf(cells[2], sizeof cells[2], "%+.2f MB", tool - other);
            Row(std::string("memory at the first calibration window over the unavoidable work, ") + kind.what + ", " +
                    Plural(controllers) + " (median of " + std::to_string(kMemoryRuns) + ")",
                cells[0], cells[1], cells[2], Ratio(tool, other), controllers == 256 ? "at most +2 MB" : "");
        }
    }
    if (failed > 0) std::printf("\n%d runs failed and gave no figure.\n", failed);
    return failed > 0 ? 1 : 0;
}
