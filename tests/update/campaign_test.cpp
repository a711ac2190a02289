// A seeded randomized campaign of fault combinations, kills and stop requests on the
// demo package, replayable by seed and run number, whose invariants are checked
// against what the simulated flash holds (dfcsim-flash), not only against versions.
//
// One run: a start state (fresh, interrupted by a kill, or finished), an update (-u, or
// -f on a finished system) under one to three fault rules chosen from the calls a
// clean update makes, then the faults dropped and two ways on from there: a clean
// rerun before any reboot, and a reboot, an inventory, a clean update (rebooting when
// it asks), an inventory and one more update.
//
//   update_campaign                      the fixed cases (those that hold today)
//   update_campaign --open               also the cases of faults still open
//   update_campaign --seed-runs N        the fixed cases with N runs of the default seed
//                                        (40 unless given)
//   update_campaign --seed S --runs N    N runs of seed S (--first K: from run K)
//   update_campaign --seed S --run K     run K of seed S alone
//   update_campaign --parallel N ...     the seed's runs with -parallel N (cards at once)
//
// scripts/campaign.sh runs it with a seed and a number of runs.
#include "common/result_codes.h"
#include "platform/platform.h"
#include "tests/testkit/demo_package.h"
#include "tests/testkit/testkit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::set<int> kDocumentedStatuses{0,  1,  2,  3,  4,  5,  6,  9,  10, 11, 12, 13,
                                        14, 16, 17, 18, 19, 21, 22, 27, 51, 62, 63, 64};
constexpr int kKilled = 99; // the code an exit rule ends the program with
constexpr std::uint64_t kDefaultSeed = 27;
constexpr int kParallelRuns = 12; // fixed runs with -parallel, after the default seed's serial ones

struct Options {
    std::uint64_t seed = kDefaultSeed;
    int runs = 0; // 0: the fixed cases
    int first = 0;
    bool open = false;
    int seedRuns = 40; // runs of the default seed among the fixed cases
    int parallel = 0;  // -parallel for the updates of --seed runs (0: not given)
};
Options g_options;

// splitmix64: the same numbers on every system and standard library, so that a seed
// and a run number name the same plan everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    template <typename T> const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }
};

// A call as fault rules tell calls apart, and how often one board got it in a clean
// run since the last enumeration (rules count from there).
struct Point {
    std::string call, command, opcode;
    int count = 0;
};
using Points = std::map<int, std::vector<Point>>; // by board

Points readPoints(const std::string& journal) {
    std::map<int, std::map<std::tuple<std::string, std::string, std::string>, int>> counts;
    std::istringstream lines(testkit::readText(journal));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string call, word, command, opcode;
        std::optional<int> board;
        words >> call;
        if (call == "DFC_InitDiagEnv") {
            counts.clear();
            continue;
        }
        while (words >> word) {
            const std::string value = word.substr(word.find('=') + 1);
            if (word.rfind("board=", 0) == 0 && value != "-")
                board = std::stoi(value);
            else if (word.rfind("command=", 0) == 0 && value != "-")
                command = value;
            else if (word.rfind("opcode=", 0) == 0)
                opcode = value;
        }
        if (board)
            ++counts[*board][{call, command, opcode}];
    }
    Points points;
    for (const auto& [board, calls] : counts)
        for (const auto& [key, n] : calls)
            points[board].push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), n});
    return points;
}

// What a run does: its start, its mode and its fault rules by board.
struct Plan {
    std::string start = "fresh"; // "fresh", "interrupted" (a killed -u), "finished" (a clean -u)
    int killBoard = 0;
    std::string killRule; // interrupted: the rule that killed the first -u
    std::string mode = "-u";
    std::map<int, std::vector<std::string>> faults;
    bool prgInPlace = false; // the cards that take "/prg" write it in place (its first piece erases it)
    int parallel = 0;        // the updates run with -parallel (0: not given, one card after the other)

    bool has(const char* key) const {
        for (const auto& [board, rules] : faults)
            for (const std::string& rule : rules)
                if (rule.find(key) != std::string::npos)
                    return true;
        return false;
    }
    std::string text() const {
        std::string t = "start " + start;
        if (start == "interrupted")
            t += " (board " + std::to_string(killBoard) + " " + killRule + ")";
        t += std::string(prgInPlace ? ", \"/prg\" written in place" : "") + ", " + mode;
        if (parallel != 0)
            t += " -parallel " + std::to_string(parallel);
        for (const auto& [board, rules] : faults)
            for (const std::string& rule : rules)
                t += "; board " + std::to_string(board) + " " + rule;
        return t;
    }
};

std::string ruleAt(const Point& p, int from, const std::string& answer, int times) {
    std::string rule = "{\"call\": \"" + p.call + "\"";
    if (!p.command.empty())
        rule += ", \"command\": \"" + p.command + "\"";
    if (!p.opcode.empty())
        rule += ", \"opcode\": \"" + p.opcode + "\"";
    rule += ", \"from\": " + std::to_string(from);
    if (times != 1)
        rule += ", \"times\": " + std::to_string(times);
    return rule + ", " + answer + "}";
}

// One fault rule at a call a clean run makes: a library error, a mailbox status, a
// short (or overlong) answer, a failed SLI_CFG response, a kill or a stop request.
std::pair<int, std::string> randomFault(Random& r, const Points& points) {
    std::vector<int> boards;
    for (const auto& [board, list] : points)
        boards.push_back(board);
    const int board = r.pick(boards);
    const Point& p = r.pick(points.at(board));
    const int from = 1 + int(r.below(std::uint64_t(p.count)));
    const bool mailbox = !p.command.empty();
    std::string answer;
    switch (r.below(mailbox ? 8 : 4)) {
    case 0:
        answer = "\"result\": " + std::to_string(r.pick(std::vector<int>{1, 2, 3, 4}));
        break;
    case 1:
        answer = "\"exit\": " + std::to_string(kKilled);
        break;
    case 2:
        answer = "\"stop\": true";
        break;
    case 3:
        answer = "\"result\": 1, \"stop\": true";
        break;
    case 4:
    case 5:
        answer = "\"status\": \"" +
                 r.pick(std::vector<std::string>{"0x0001", "0x0002", "0x0003", "0x0004", "0x00E0", "0x00F3", "0xFFF7"}) +
                 "\"";
        break;
    case 6:
        answer = "\"length\": " + std::to_string(r.pick(std::vector<int>{0, 4, 8, 20, 36, 60, 2000}));
        break;
    default:
        answer = p.command == "0x9B" ? "\"responseStatus\": " + std::to_string(r.pick(std::vector<int>{1, 2, 3, 126})) +
                                           ", \"responseAdditional\": " + std::to_string(r.pick(std::vector<int>{0, 30, 103, 160}))
                                     : "\"result\": 2, \"status\": \"0x0001\"";
        break;
    }
    return {board, ruleAt(p, from, answer, r.pick(std::vector<int>{1, 1, 1, 2, 0}))};
}

// The clean runs every plan is measured against, made once.
struct Baseline {
    Points fresh, finished;       // the calls of a -u from fresh and of a -f when finished
    json flash;                   // what every board's flash holds after an uninterrupted update
    std::string inventory;        // the inventory document after it
    std::map<std::string, int> boardOfPort; // port names of the inventory, to boards
    std::map<std::tuple<int, int, int>, int> boardAt; // PCI bus, device, function to boards
    std::set<std::string> families; // the family IDs the package gives (its soft VPD lines say)
    std::vector<int> objectBoards;  // the boards whose firmware is the "/prg" object
    std::unique_ptr<testkit::DemoPackage> done; // the folder of the finished update
    bool ready = false;
};

// A Device element's PCI location (the document writes it in hexadecimal).
std::tuple<int, int, int> pciOf(const std::map<std::string, std::string>& a) {
    const auto number = [&](const char* key) { return int(std::stoul(a.at(key), nullptr, 16)); };
    return {number("bus"), number("device"), number("function")};
}

// The report of dfcsim-flash for a folder's board file: its boards' list.
json flashOf(const testkit::DemoPackage& demo) {
    const json report = json::parse(testkit::simFlashReport(demo.file("boards.json")), nullptr, false);
    if (report.is_discarded() || !report.contains("boards")) {
        ADD_FAILURE() << "dfcsim-flash gave no report for " << demo.file("boards.json");
        return json::array();
    }
    return report["boards"];
}

// A run of the demo copy; updates (-u, -f) with -parallel when `parallel` is not 0.
testkit::RunResult runMode(testkit::DemoPackage& demo, const std::string& mode, const std::string& journal = "",
                           int parallel = 0) {
    std::vector<std::string> args = {mode, "-o", "-g", "-json", "summary.json", "-c", "config", "-p", "common"};
    if (parallel != 0 && mode != "-inv")
        args.insert(args.end(), {"-parallel", std::to_string(parallel)});
    return demo.run(args, journal);
}

void copyFolder(const std::string& from, const std::string& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

Baseline& baseline() {
    static Baseline b;
    if (b.ready)
        return b;
    b.ready = true;
    b.done = std::make_unique<testkit::DemoPackage>();
    testkit::DemoPackage& demo = *b.done;
    if (!demo.ready())
        return b;
    const json boards = json::parse(testkit::readText(demo.file("boards.json")));
    for (std::size_t i = 0; i < boards["boards"].size(); ++i) {
        const json& pci = boards["boards"][i]["pci"];
        b.boardAt[{pci.value("bus", 0), pci.value("device", 0), pci.value("function", 0)}] = int(i);
        if (boards["boards"][i].contains("prgChangeStatus"))
            b.objectBoards.push_back(int(i));
    }
    EXPECT_EQ(runMode(demo, "-u", "fresh.journal").status, 0);
    b.fresh = readPoints(demo.file("fresh.journal"));
    fs::remove(demo.file("fresh.journal")); // every finished start copies the folder
    const std::regex family("FID=([^;\n]*)");
    const std::string lines = testkit::readText(demo.softVpdPath(false));
    for (auto m = std::sregex_iterator(lines.begin(), lines.end(), family); m != std::sregex_iterator(); ++m)
        b.families.insert((*m)[1].str());
    EXPECT_EQ(runMode(demo, "-inv").status, 0);
    b.inventory = testkit::readText(demo.file("inventory.xml"));
    b.flash = flashOf(demo);
    const auto root = testkit::parseXml(b.inventory);
    if (root != nullptr)
        for (const testkit::XmlElement* device : root->all("Device")) {
            const auto& a = device->attributes;
            b.boardOfPort[a.at("wwpn")] = b.boardAt[pciOf(a)];
        }
    // -f on the finished system, from a copy so that the folder stays as -u left it.
    testkit::DemoPackage forced;
    copyFolder(demo.path(), forced.path());
    EXPECT_EQ(runMode(forced, "-f", "forced.journal").status, 0);
    b.finished = readPoints(forced.file("forced.journal"));
    EXPECT_EQ(flashOf(forced), b.flash) << "a forced update leaves the flash of an uninterrupted one";
    return b;
}

Plan randomPlan(std::uint64_t seed, int run) {
    Random r{seed * 0x9E3779B97F4A7C15ull + std::uint64_t(run) * 0xD1B54A32D192ED03ull + 1};
    r.next();
    const Baseline& b = baseline();
    Plan plan;
    plan.start = r.pick(std::vector<std::string>{"fresh", "fresh", "interrupted", "finished", "finished"});
    if (plan.start == "interrupted") {
        std::vector<int> boards;
        for (const auto& [board, list] : b.fresh)
            boards.push_back(board);
        plan.killBoard = r.pick(boards);
        const Point& p = r.pick(b.fresh.at(plan.killBoard));
        plan.killRule = ruleAt(p, 1 + int(r.below(std::uint64_t(p.count))), "\"exit\": " + std::to_string(kKilled), 1);
    }
    plan.mode = plan.start == "finished" ? "-f" : "-u";
    const Points& points = plan.start == "finished" ? b.finished : b.fresh;
    for (int n = 1 + int(r.below(3)); n > 0; --n) {
        const auto [board, rule] = randomFault(r, points);
        plan.faults[board].push_back(rule);
    }
    plan.prgInPlace = r.below(3) == 0;
    return plan;
}

void setFaults(testkit::DemoPackage& demo, const std::map<int, std::vector<std::string>>& faults) {
    for (const auto& [board, rules] : faults) {
        std::string list;
        for (const std::string& rule : rules)
            list += (list.empty() ? "" : ", ") + rule;
        demo.addBoardFaults(std::size_t(board), list);
    }
}

// (board, component) -> the document's result ("true"/"false") and message id, from an
// execution document; component is "firmware" or "bootCode".
using Claims = std::map<std::pair<int, std::string>, std::pair<std::string, std::string>>;

Claims claimsIn(const std::string& path, const Baseline& b) {
    Claims claims;
    const auto root = testkit::parseXml(testkit::readText(path));
    if (root == nullptr)
        return claims;
    for (const testkit::XmlElement* device : root->all("Device")) {
        const auto& a = device->attributes;
        const auto board = b.boardAt.find(pciOf(a));
        if (board == b.boardAt.end())
            continue;
        for (const testkit::XmlElement* app : device->all("Application")) {
            const testkit::XmlElement* status = app->child("SPStatus");
            if (status == nullptr || status->child("Message") == nullptr)
                continue;
            claims[{board->second, app->attributes.at("componentType") == "BIOS" ? "bootCode" : "firmware"}] = {
                status->attributes.at("result"), status->child("Message")->attributes.at("id")};
        }
    }
    return claims;
}

// A board's component ("firmware", "bootCode") in a flash report; null when there is none.
json partOf(const json& flash, int board, const std::string& component) {
    if (board < 0 || std::size_t(board) >= flash.size() || !flash[board].contains(component))
        return nullptr;
    return flash[board][component];
}

// Whether the board's component holds what an uninterrupted update leaves; for the
// firmware, that includes the family value (FFV) the card keeps, which a firmware
// update writes.
bool holds(const json& flash, const Baseline& b, int board, const std::string& component) {
    const json part = partOf(flash, board, component);
    if (part.is_null() || part != partOf(b.flash, board, component))
        return false;
    return component != "firmware" || flash[board].value("ffv", "") == b.flash[board].value("ffv", "");
}

std::string brief(const json& j) {
    std::string text = j.dump();
    return text.size() > 400 ? text.substr(0, 400) + "..." : text;
}

// A board's component as the flash holds it, for a message: its report, and for the
// firmware the FFV beside the one an uninterrupted update leaves.
std::string describe(const json& flash, const json& done, int board, const std::string& component) {
    std::string text = brief(partOf(flash, board, component));
    if (component == "firmware" && std::size_t(board) < flash.size() && flash[board].contains("ffv"))
        text += ", FFV " + flash[board].value("ffv", "") + " (after an update " +
                (std::size_t(board) < done.size() ? done[board].value("ffv", "") : "") + ")";
    return text;
}

// How a run may end besides on its own: by an exit rule, or through SIGTERM.
struct RunEnds {
    bool killed = false, signalled = false;
};

// Checks one run's invariants; each violation is one line in `broken`.
class RunCheck {
  public:
    RunCheck(const Baseline& b, std::vector<std::string>& broken) : b_(b), broken_(broken) {}

    void fail(const std::string& invariant, const std::string& what) { broken_.push_back(invariant + ": " + what); }

    // A run ended on its own with a documented status. `ends` says how else it may end:
    // by an exit rule (status kKilled), or by a stop request that came before the
    // program took over SIGTERM (during start-up, which an execution's polite stop does
    // not cover), which ends it through the signal (-1).
    void documented(const testkit::RunResult& r, const std::string& step, RunEnds ends = {}) {
        if (r.status == testkit::kHungStatus)
            fail("no hang", step + " did not end");
        else if (kDocumentedStatuses.count(r.status) == 0 && !(ends.killed && r.status == kKilled) &&
                 !(ends.signalled && r.status == -1))
            fail("documented status", step + " exited with " + std::to_string(r.status));
        if (r.output.find("dfcsim:") != std::string::npos)
            fail("board file whole", step + ": " + r.output.substr(r.output.find("dfcsim:"), 200));
    }

    // What the run's execution document claims holds: a success or current component
    // holds the image an uninterrupted update leaves.
    void claimsHold(const testkit::DemoPackage& demo, const json& flash, const std::string& run) {
        for (const auto& [key, claim] : claimsIn(demo.file("execution.xml"), b_))
            if (claim.first == "true" && !holds(flash, b_, key.first, key.second))
                fail("no success or current claim without the image",
                     run + ": board " + std::to_string(key.first) + " " + key.second + " code " + claim.second +
                         ", flash " + describe(flash, b_.flash, key.first, key.second));
    }

    // Every component the flash holds incomplete is a failure in the document and in the
    // JSON summary, unless the run stopped before that adapter (it is in neither then).
    void incompleteReported(const testkit::DemoPackage& demo, const json& flash, bool stopped) {
        if (!testkit::exists(demo.file("execution.xml")))
            return;
        const Claims claims = claimsIn(demo.file("execution.xml"), b_);
        const json summary = json::parse(testkit::readText(demo.file("summary.json")), nullptr, false);
        std::map<std::pair<int, std::string>, std::string> outcomes;
        if (!summary.is_discarded() && summary.contains("adapters"))
            for (const json& adapter : summary["adapters"]) {
                unsigned domain = 0, bus = 0, device = 0, function = 0;
                const std::string location = adapter["pci"].value("location", "");
                if (std::sscanf(location.c_str(), "%x:%x:%x.%x", &domain, &bus, &device, &function) != 4)
                    continue;
                const auto board = b_.boardAt.find({int(bus), int(device), int(function)});
                for (const json& c : adapter["components"])
                    if (board != b_.boardAt.end() && c.contains("outcome"))
                        outcomes[{board->second, c.value("component", "")}] = c.value("outcome", "");
            }
        for (std::size_t board = 0; board < flash.size(); ++board)
            for (const char* component : {"firmware", "bootCode"}) {
                if (flash[board][component].value("complete", true))
                    continue;
                const auto claim = claims.find({int(board), component});
                if (claim == claims.end() ? !stopped : claim->second.first != "false")
                    fail("incomplete flash reported",
                         "board " + std::to_string(board) + " " + component +
                             (claim == claims.end() ? " not in the document" : " code " + claim->second.second));
                const auto outcome = outcomes.find({int(board), component});
                if (outcome != outcomes.end() && outcome->second != "failed")
                    fail("incomplete flash reported", "board " + std::to_string(board) + " " + component +
                                                          " is \"" + outcome->second + "\" in the JSON summary");
            }
    }

    // After the faulted run: claims, incomplete cards, soft VPD lines, history lines, FFVs.
    void afterFaultedRun(const testkit::DemoPackage& demo, const json& flash, bool ended, bool stopped,
                         std::size_t historyBefore) {
        if (ended) {
            claimsHold(demo, flash, "the faulted run");
            incompleteReported(demo, flash, stopped);
        }
        softVpd(demo, flash);
        history(demo, flash, historyBefore);
        for (std::size_t board = 0; board < flash.size(); ++board)
            if (flash[board].contains("ffv") && b_.families.count(flash[board]["ffv"]) != 0 &&
                partOf(flash, int(board), "firmware") != partOf(b_.flash, int(board), "firmware"))
                fail("FFV follows the flash", "board " + std::to_string(board) + " FFV " +
                                                  flash[board]["ffv"].get<std::string>() + " without the firmware");
    }

    // A card the reboot left without firmware is one whose firmware the faulted run left
    // incomplete (which it reported, or it was killed).
    void bootable(const json& before, const json& rebooted) {
        for (std::size_t board = 0; board < rebooted.size(); ++board)
            if (rebooted[board]["firmware"].value("running", "x").empty() &&
                (board >= before.size() || before[board]["firmware"].value("complete", true)))
                fail("no card left without bootable firmware unreported",
                     "board " + std::to_string(board) + " runs no firmware after the reboot");
    }

    // Every component the faulted run left incomplete holds the image again.
    void repaired(const json& before, const json& after) {
        for (std::size_t board = 0; board < before.size(); ++board)
            for (const char* component : {"firmware", "bootCode"})
                if (!before[board][component].value("complete", true) && !holds(after, b_, int(board), component))
                    fail("a clean rerun before the reboot repairs",
                         "board " + std::to_string(board) + " " + component + " is " +
                             describe(after, b_.flash, int(board), component));
    }

    // Lines whole, for existing ports only, one each, and a package family only where
    // the card holds the package.
    void softVpd(const testkit::DemoPackage& demo, const json& flash) {
        const std::string path = demo.softVpdPath(false);
        if (!testkit::exists(path))
            return;
        const std::string text = testkit::readText(path);
        if (!text.empty() && text.back() != '\n')
            fail("soft VPD lines whole", "last line cut");
        const std::regex line("WWPN=([^;=]*);FW=[^;=]*;BC=[^;=]*;FID=([^;=]*)|MAC=([^;=]*);FW=[^;=]*;FID=([^;=]*)");
        std::istringstream lines(text);
        std::set<std::string> seen;
        for (std::string l; std::getline(lines, l);) {
            std::smatch m;
            if (!std::regex_match(l, m, line)) {
                fail("soft VPD lines whole", l);
                continue;
            }
            const std::string port = m[1].matched ? m[1].str() : m[3].str();
            const std::string family = m[1].matched ? m[2].str() : m[4].str();
            const auto board = b_.boardOfPort.find(port);
            if (board == b_.boardOfPort.end()) {
                fail("soft VPD lines only for existing ports", l);
                continue;
            }
            if (!seen.insert(port).second)
                fail("soft VPD lines one per port", l);
            if (b_.families.count(family) != 0)
                for (const char* component : {"firmware", "bootCode"})
                    if (!holds(flash, b_, board->second, component))
                        fail("soft VPD lines match the cards",
                             l + " while board " + std::to_string(board->second) + " " + component + " is " +
                                 describe(flash, b_.flash, board->second, component));
        }
    }

    // The lines this run added: whole JSON records of existing ports with documented
    // codes; a success only where the card holds the image.
    void history(const testkit::DemoPackage& demo, const json& flash, std::size_t before) {
        const std::string text = testkit::readText(demo.marlo() + platform::kPathSeparator + "history.jsonl");
        if (!text.empty() && text.back() != '\n')
            fail("history lines whole", "last line cut");
        std::istringstream lines(text.substr(std::min(before, text.size())));
        for (std::string l; std::getline(lines, l);) {
            const json line = json::parse(l, nullptr, false);
            if (line.is_discarded() || !line.contains("resultCode") || !line.contains("portName") ||
                !line.contains("component")) {
                fail("history lines whole", l);
                continue;
            }
            const auto board = b_.boardOfPort.find(line["portName"].get<std::string>());
            const int code = line["resultCode"].get<int>();
            const ResultCodeRow* row = findResultCode(code);
            if (board == b_.boardOfPort.end())
                fail("history lines true", "port " + line["portName"].get<std::string>() + " does not exist");
            else if (row == nullptr)
                fail("history lines true", "undocumented code " + std::to_string(code));
            else if (row->outcome != CodeOutcome::Failed && code != codeNumber(ResultCode::Current) &&
                     !holds(flash, b_, board->second, line["component"].get<std::string>()))
                fail("history lines true", "code " + std::to_string(code) + " for board " +
                                               std::to_string(board->second) + " " +
                                               line["component"].get<std::string>() + " without the image");
        }
    }

    // Every component the inventory reports as the package's version holds it.
    void inventoryShowsDamage(const testkit::DemoPackage& demo, const json& flash) {
        const auto now = testkit::parseXml(testkit::readText(demo.file("inventory.xml")));
        const auto done = testkit::parseXml(b_.inventory);
        if (now == nullptr || done == nullptr)
            return;
        std::map<std::pair<int, std::string>, std::string> packageVersion;
        const auto versions = [&](const testkit::XmlElement& root, auto visit) {
            for (const testkit::XmlElement* device : root.all("Device")) {
                const auto& a = device->attributes;
                const auto board =
                    b_.boardAt.find(pciOf(a));
                for (const testkit::XmlElement* app : device->all("Application")) {
                    const bool boot = app->attributes.at("componentType") == "BIOS";
                    const auto v = app->attributes.find(boot ? "tavBcVer" : "tavFwVer");
                    if (board != b_.boardAt.end() && v != app->attributes.end())
                        visit(board->second, boot ? "bootCode" : "firmware", v->second);
                }
            }
        };
        versions(*done, [&](int board, const std::string& c, const std::string& v) { packageVersion[{board, c}] = v; });
        versions(*now, [&](int board, const std::string& c, const std::string& v) {
            if (std::size_t(board) < flash.size() && !flash[board][c].value("complete", true) &&
                packageVersion[{board, c}] == v)
                fail("the inventory shows the damage",
                     "board " + std::to_string(board) + " " + c + " reads " + v + " while " + brief(flash[board][c]));
        });
    }

    // The flash (and, after an inventory, its document) as an uninterrupted update leaves them.
    void converged(const testkit::DemoPackage& demo, const json& flash, const std::string& where, bool inventory) {
        if (flash.size() != b_.flash.size())
            fail("a clean rerun converges", where + ": " + std::to_string(flash.size()) + " boards");
        for (std::size_t board = 0; board < flash.size() && board < b_.flash.size(); ++board)
            if (flash[board] != b_.flash[board])
                fail("a clean rerun converges", where + ": board " + std::to_string(board) + " " + brief(flash[board]));
        if (inventory && testkit::readText(demo.file("inventory.xml")) != b_.inventory)
            fail("a clean rerun converges", where + ": the inventory differs from an uninterrupted update's");
    }

  private:
    const Baseline& b_;
    std::vector<std::string>& broken_;
};

std::size_t historySize(const testkit::DemoPackage& demo) {
    return testkit::readText(demo.marlo() + platform::kPathSeparator + "history.jsonl").size();
}

// Runs a plan and returns the invariants it broke.
std::vector<std::string> runPlan(const Plan& plan) {
    Baseline& b = baseline();
    std::vector<std::string> broken;
    RunCheck check(b, broken);
    testkit::DemoPackage demo;
    if (plan.start == "finished")
        copyFolder(b.done->path(), demo.path());
    if (plan.prgInPlace)
        for (const int board : b.objectBoards)
            demo.addBoardKeys(std::size_t(board), R"("prgWrite": "inPlace")");
    if (plan.start == "interrupted") {
        demo.addBoardFaults(std::size_t(plan.killBoard), plan.killRule);
        check.documented(runMode(demo, "-u", "", plan.parallel), "the interrupted -u", {true, false});
        demo.dropFaults();
    }
    for (const char* name : {"execution.xml", "summary.json"})
        fs::remove(demo.file(name));
    const std::size_t historyBefore = historySize(demo);

    setFaults(demo, plan.faults);
    const testkit::RunResult faulted = runMode(demo, plan.mode, "", plan.parallel);
    const bool stopped = plan.has("\"stop\"");
    check.documented(faulted, "the faulted " + plan.mode, {plan.has("\"exit\""), stopped});
    const json afterFaults = flashOf(demo);
    check.afterFaultedRun(demo, afterFaults, kDocumentedStatuses.count(faulted.status) != 0, stopped, historyBefore);
    demo.dropFaults();

    // A clean rerun before any reboot repairs every card the faulted run left incomplete,
    // and claims nothing its flash does not hold.
    {
        testkit::DemoPackage rerun;
        copyFolder(demo.path(), rerun.path());
        fs::remove(rerun.file("execution.xml"));
        check.documented(runMode(rerun, "-u", "", plan.parallel), "the rerun before a reboot");
        const json repairedFlash = flashOf(rerun);
        check.claimsHold(rerun, repairedFlash, "the rerun before a reboot");
        check.repaired(afterFaults, repairedFlash);
    }

    // A reboot: the inventory shows what the flash holds; a clean update (rebooting when
    // it asks) ends where an uninterrupted one does, and the next has nothing to do.
    demo.rebootSystem();
    const testkit::RunResult inventory = runMode(demo, "-inv");
    check.documented(inventory, "the inventory after the reboot");
    const json rebooted = flashOf(demo);
    check.bootable(afterFaults, rebooted);
    check.inventoryShowsDamage(demo, rebooted);
    testkit::RunResult update = runMode(demo, "-u", "", plan.parallel);
    check.documented(update, "the update after the reboot");
    check.claimsHold(demo, flashOf(demo), "the update after the reboot");
    if (update.status == 0 &&
        testkit::readText(demo.file("execution.xml")).find("<RebootRequired>1</RebootRequired>") != std::string::npos) {
        demo.rebootSystem();
        update = runMode(demo, "-u", "", plan.parallel);
        check.documented(update, "the update after the second reboot");
    }
    if (update.status != 0 && update.status != 1)
        check.fail("a clean rerun converges", "the update after the reboot exited " + std::to_string(update.status));
    check.documented(runMode(demo, "-inv"), "the last inventory");
    check.converged(demo, flashOf(demo), "after the reboot", true);
    const testkit::RunResult third = runMode(demo, "-u", "", plan.parallel);
    if (third.status != 1)
        check.fail("a third run exits 1", "after the reboot it exited " + std::to_string(third.status));
    return broken;
}

// The cases the test runs: replays of faults reported before the campaign, the first
// runs of the default seed (--seed-runs), the runs of any seed that found a fault, and
// the next runs of the default seed with cards updated at once (-parallel).
// An `open` case breaks an invariant still (a fault of the program not yet mended); it
// runs only with --open, and loses its mark once the fault is mended.
struct FixedCase {
    std::string name;
    std::optional<Plan> plan; // else run `run` of `seed`
    std::uint64_t seed;
    int run;
    bool open;
    int parallel = 0; // the updates with -parallel
};

Plan replay(const std::string& start, int board, const std::string& rule) {
    Plan p;
    p.start = start;
    p.mode = start == "finished" ? "-f" : "-u";
    p.faults[board].push_back(rule);
    return p;
}

// Runs that found a fault of the program, now mended, and what they found; kept as
// fixed cases. A case that still breaks an invariant is marked open.
struct FoundRun {
    std::uint64_t seed;
    int run;
    const char* found;
};
const FoundRun kFoundRuns[] = {
    {27, 5, "a killed boot-code download (Arvo): its soft VPD line keeps the package family"},
    {27, 12, "-f, a failed firmware stream (legacy port 0): its soft VPD line keeps the package family"},
    {27, 15, "a \"/prg\" write killed in place, a reboot (no firmware): the next -u claims success without an FFV, "
             "and every -u after it downloads again"},
    {27, 16, "-f, a firmware stream refused at a stop request: the soft VPD line keeps the package family"},
    {27, 17, "a failed firmware stream on legacy port 1: its soft VPD line says the package family"},
    {27, 46, "a \"/prg\" write failed in place, a reboot (no firmware): the next -u claims success without an FFV, "
             "and every -u after it downloads again"},
    {27, 47, "failed region reads (Arvo): a soft VPD line with the package family for code never downloaded"},
    {27, 51, "a failed firmware stream (Arvo): the soft VPD line says the package family"},
    {27, 67, "-f, a failed firmware stream (Arvo): the soft VPD line keeps the package family"},
    {2027, 52, "a failed first revision read (Arvo): the staged boot id is skipped and the boot code claimed a success"},
    {2027, 64, "a failed wakeup-parameter write after the boot code (Arvo): its soft VPD line says the package family"},
    {2027, 74, "a failed wakeup-parameter read after the firmware stream (legacy port 1): the firmware slot stays "
               "empty and every later run calls the firmware current"},
};

std::vector<FixedCase> fixedCases() {
    std::vector<FixedCase> cases = {
        {"replay: boot code erased, then its download fails",
         replay("finished", 0, R"({"call": "DFC_IssueMboxWithRetry", "command": "0x1C", "from": 100, "result": 2})"), 0,
         0, false},
        {"replay: firmware area erased, then its download fails",
         replay("finished", 0, R"({"call": "DFC_IssueMboxWithRetry", "command": "0x81", "from": 100, "result": 2})"), 0,
         0, false},
        {"replay: a failed identity read", replay("fresh", 4, R"({"call": "DFC_GetDrvInfo", "from": 1, "result": 1})"),
         0, 0, false},
        // The read of the wakeup parameters the boot code's slot is set from, after its
        // stream: the 11th region read of the port, the firmware's read-back coming first.
        {"replay: a short wakeup-parameter answer",
         replay("fresh", 0, R"({"call": "DFC_IssueMboxWithRetry", "command": "0x17", "from": 11, "length": 20})"), 0, 0,
         false},
        {"replay: a failed revision read before the staged boot id",
         replay("fresh", 0, R"({"call": "DFC_IssueMboxWithRetry", "command": "0x11", "from": 1, "result": 4, "times": 2})"),
         0, 0, false},
        {"replay: a failed revision read before the FFV",
         replay("fresh", 4,
                R"({"call": "DFC_IssueMboxWithRetryV2", "command": "0x11", "from": 1, "status": "0x0001", "times": 0})"),
         0, 0, false},
    };
    const auto seedRun = [](std::uint64_t seed, int run) {
        for (const FoundRun& found : kFoundRuns)
            if (found.seed == seed && found.run == run)
                return FixedCase{"seed " + std::to_string(seed) + " run " + std::to_string(run) + " (found: " +
                                     found.found + ")",
                                 std::nullopt, seed, run, false};
        return FixedCase{"seed " + std::to_string(seed) + " run " + std::to_string(run), std::nullopt, seed, run, false};
    };
    const int seedRuns = g_options.seedRuns;
    for (int run = 0; run < seedRuns; ++run)
        cases.push_back(seedRun(kDefaultSeed, run));
    for (const FoundRun& found : kFoundRuns)
        if (found.seed != kDefaultSeed || found.run >= seedRuns)
            cases.push_back(seedRun(found.seed, found.run));
    for (int run = seedRuns; run < seedRuns + kParallelRuns; ++run) {
        cases.push_back(seedRun(kDefaultSeed, run));
        cases.back().name += ", -parallel 3";
        cases.back().parallel = 3;
    }
    return cases;
}

void runAndReport(const std::string& name, const Plan& plan, std::vector<std::string>& failed) {
    SCOPED_TRACE(name + ": " + plan.text());
    const std::vector<std::string> broken = runPlan(plan);
    std::cout << "[ campaign ] " << name << ": " << plan.text() << " -> "
              << (broken.empty() ? "holds" : std::to_string(broken.size()) + " broken") << std::endl;
    for (const std::string& b : broken) {
        std::cout << "[ campaign ]     " << b << std::endl;
        ADD_FAILURE() << name << ": " << b;
    }
    if (!broken.empty())
        failed.push_back(name);
}

TEST(Campaign, FaultsKillsAndStopsLeaveTheCardsAsTheProgramSays) {
    // Exit rules end the program as a kill would; the native run covers the program,
    // and Wine would make the many starts slow.
    if (platform::kIsWindows)
        GTEST_SKIP() << "POSIX only";
    Baseline& b = baseline();
    if (b.done == nullptr || !b.done->ready())
        GTEST_SKIP() << "the build made no demo package";
    ASSERT_FALSE(b.fresh.empty());
    ASSERT_FALSE(b.finished.empty());
    std::vector<std::string> failed;
    int runs = 0;
    if (g_options.runs == 0) {
        for (const FixedCase& c : fixedCases()) {
            if (c.open && !g_options.open)
                continue;
            Plan plan = c.plan ? *c.plan : randomPlan(c.seed, c.run);
            plan.parallel = c.parallel;
            runAndReport(c.name, plan, failed);
            ++runs;
        }
    } else {
        for (int run = g_options.first; run < g_options.first + g_options.runs; ++run, ++runs) {
            Plan plan = randomPlan(g_options.seed, run);
            plan.parallel = g_options.parallel;
            runAndReport("seed " + std::to_string(g_options.seed) + " run " + std::to_string(run), plan, failed);
        }
    }
    std::cout << "[ campaign ] " << runs << " runs, " << failed.size() << " broke an invariant";
    for (const std::string& f : failed)
        std::cout << "\n[ campaign ]   " << f;
    std::cout << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* name) -> std::uint64_t {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a number\n", name);
                std::exit(2);
            }
            return std::strtoull(argv[++i], nullptr, 0);
        };
        if (arg == "--seed")
            g_options.seed = value("--seed");
        else if (arg == "--runs")
            g_options.runs = int(value("--runs"));
        else if (arg == "--first")
            g_options.first = int(value("--first"));
        else if (arg == "--run") {
            g_options.first = int(value("--run"));
            g_options.runs = 1;
        } else if (arg == "--open")
            g_options.open = true;
        else if (arg == "--seed-runs")
            g_options.seedRuns = int(value("--seed-runs"));
        else if (arg == "--parallel")
            g_options.parallel = int(value("--parallel"));
        else {
            std::fprintf(stderr, "usage: update_campaign [--open] [--seed-runs N] [--seed S] [--runs N] [--first K] [--run K] [--parallel N]\n");
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
