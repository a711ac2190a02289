// The demo package copy of the test kit (see demo_package.h).
#include "tests/testkit/demo_package.h"
#include "tests/testkit/fixture_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace testkit {

namespace {
// The platform's separator, used to build every path below.
const char kSep = platform::kPathSeparator;
} // namespace

// Copies the demo-package directory found next to the test program into the temporary directory.
// If there is none, nothing is copied and ready() returns false, so tests can skip.
DemoPackage::DemoPackage() {
    const fs::path package = fs::path(programPath()).parent_path() / "demo-package";
    if (fs::exists(package))
        fs::copy(package, dir_.path(), fs::copy_options::recursive);
}

// boards.json is the marker that the copy holds a package.
bool DemoPackage::ready() const { return exists(file("boards.json")); }

// Tavrel/marlo under the copy, or x86/Tavrel/marlo when secondary is set.
std::string DemoPackage::marlo(bool secondary) const {
    return file(std::string(secondary ? std::string("x86") + kSep : "") + "Tavrel" + kSep + "marlo");
}

std::string DemoPackage::softVpdPath(bool secondary) const {
    return marlo(secondary) + kSep + "tavCNAFID.cfg";
}

// Directories are created first, because writeText writes only the file. secondary_ stays true
// once set, so every later run gets PROGRAMFILES(x86).
void DemoPackage::writeSoftVpd(bool secondary, const std::string& text) {
    fs::create_directories(marlo(secondary));
    writeText(softVpdPath(secondary), text);
    secondary_ = secondary_ || secondary;
}

// Inserts a faults array in front of each "pci" key, which places it inside that board's object.
// With firstBoardOnly, format_first_only limits this to the first match, so only the first board
// gets it. rules is spliced in as raw JSON text.
void DemoPackage::addFaults(const std::string& rules, bool firstBoardOnly) {
    const std::string text = readText(file("boards.json"));
    writeText(file("boards.json"),
              std::regex_replace(text, std::regex("\"pci\":"), "\"faults\": [" + rules + "], \"pci\":",
                                 firstBoardOnly ? std::regex_constants::format_first_only
                                                : std::regex_constants::format_default));
}

void DemoPackage::addBoardFaults(std::size_t board, const std::string& rules) {
    addBoardKeys(board, "\"faults\": [" + rules + "]");
}

void DemoPackage::addBoardKeys(std::size_t board, const std::string& keys) {
    // The board's own "pci" key, the board-th in the file, is where its keys begin.
    std::string text = readText(file("boards.json"));
    std::size_t at = std::string::npos;
    // Finds the board-th "pci" counting from zero: board 0 takes the first match, and board 2
    // takes three searches, each starting one past the previous hit.
    for (std::size_t i = 0; i <= board; ++i)
        at = text.find("\"pci\":", at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the board file has no board " << board;
        return;
    }
    // The trailing ", " makes the inserted keys siblings of "pci" in the same object.
    text.insert(at, keys + ", ");
    writeText(file("boards.json"), text);
}

// The rename has to come first. The keys added below also start with "timing", so they would be
// renamed too if the order were reversed.
void DemoPackage::setBoardTiming(const std::string& timing) {
    // The board's own latencies come later in its keys and would win: renamed away.
    writeText(file("boards.json"), std::regex_replace(readText(file("boards.json")), std::regex(R"("timing": \{)"),
                                                      "\"timingOfTheDemo\": {"));
    // Read again after the rename, because addBoardKeys reads and writes the file itself each
    // time.
    const std::string text = readText(file("boards.json"));
    std::size_t boards = 0;
    for (std::size_t at = text.find("\"pci\":"); at != std::string::npos; at = text.find("\"pci\":", at + 1))
        ++boards;
    for (std::size_t board = 0; board < boards; ++board)
        addBoardKeys(board, "\"timing\": " + timing);
}

void DemoPackage::rebootSystem() {
    const std::string text = readText(file("boards.json"));
    // Replaces everything up to the first '{' with an opening brace and a reboot key, so the key
    // becomes the first key of the top-level object.
    writeText(file("boards.json"), "{\"reboot\": true, " + text.substr(text.find('{') + 1));
}

void DemoPackage::dropFaults() {
    const std::string text = readText(file("boards.json"));
    // Every "faults" key is renamed, so no key of that name is left for the simulator to read.
    writeText(file("boards.json"), std::regex_replace(text, std::regex("\"faults\":"), "\"faultsDropped\":"));
}

// The simulator variables are set only around the call and then removed, so they do not carry over
// into other tests.
RunResult DemoPackage::run(const std::vector<std::string>& args, const std::string& journal, bool separateErrors) {
    setEnvironment(journal);
    const RunResult r = runProgram(args, path(), separateErrors);
    clearEnvironment();
    return r;
}

// Returns without waiting for the program. Its output goes to file(console), and ProgramFiles
// points at the copy. Clearing the variables afterwards changes only this process's environment.
platform::StartedProcess DemoPackage::start(const std::vector<std::string>& args, const std::string& journal,
                                            const std::string& console) {
    setEnvironment(journal);
    platform::setEnv("ProgramFiles", path());
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::StartedProcess process;
    if (!platform::startProcess(argv, path(), file(console), &process))
        ADD_FAILURE() << "the program could not be started";
    clearEnvironment();
    return process;
}

RunResult DemoPackage::runInTerminal(const std::vector<std::string>& args) {
    RunResult r;
    const std::string script = "/usr/bin/script";
    // On Windows, or without script, an empty RunResult comes back.
    if (platform::kIsWindows || !exists(script))
        return r;
    // script's command is one shell text: each argument in single quotes.
    std::string command = "'";
    command += programPath() + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    setEnvironment("");
    platform::setEnv("ProgramFiles", path());
    platform::StartedProcess process;
    // -e: script ends with the program's status; -f: the terminal's bytes as they come.
    if (platform::startProcess({script, "-qfec", command, "/dev/null"}, path(), file("terminal.out"), &process))
        r.status = waitFor(process);
    clearEnvironment();
    r.output = readText(file("terminal.out"));
    return r;
}

// DFCSIM_BOARDS is always set. The journal is set only when one is named, and PROGRAMFILES(x86)
// only after a secondary soft VPD file was written.
void DemoPackage::setEnvironment(const std::string& journal) {
    platform::setEnv("DFCSIM_BOARDS", file("boards.json"));
    // The demo boards take their time as real cards do; tests do not wait for that.
    platform::setEnv("DFCSIM_TIMING", timingModel_ ? "on" : "off");
    if (!journal.empty())
        platform::setEnv("DFCSIM_JOURNAL", file(journal));
    if (secondary_)
        platform::setEnv("PROGRAMFILES(x86)", file("x86"));
}

// Unsets all four variables whether or not setEnvironment set them.
void DemoPackage::clearEnvironment() {
    platform::unsetEnv("DFCSIM_BOARDS");
    platform::unsetEnv("DFCSIM_JOURNAL");
    platform::unsetEnv("DFCSIM_TIMING");
    platform::unsetEnv("PROGRAMFILES(x86)");
}

// Appends whole lines numbered from first until the text reaches at least bytes, so it may go up
// to one line past bytes. With bytes 0 it returns an empty string.
std::string foreignSoftVpdLines(unsigned first, std::size_t bytes) {
    std::string text;
    char line[96];
    for (unsigned i = first; text.size() < bytes; ++i) {
        std::snprintf(line, sizeof line,
                      "WWPN=" WM_WWNN_PREFIX "%06X;FW=1.0.0.%u;BC=NONE;FID=09.09.%02u\n", i, i % 50,
                      i % 7);
        text += line;
    }
    return text;
}

} // namespace testkit
