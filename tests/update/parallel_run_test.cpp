// -parallel through the built program on the demo package: the cards are updated at
// once (the simulator's journal shows calls on different cards overlapping, never two
// on one card, and no call it refused), and everything the run leaves is what the same
// run one card after the other leaves, also when one card fails.
#include "tests/testkit/demo_package.h"
#include "tests/testkit/testkit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

const std::vector<std::string> kUpdate = {"-u", "-o", "-g", "-json", "-c", "config", "-p", "common"};

// The demo boards (by index) that are functions of one card, and the boards of other
// cards.
const std::vector<std::set<unsigned>> kCards = {{0, 1}, {2, 3}, {4}, {5, 6}, {7}};

// What a run leaves, with what differs from run to run (times, the folder) taken out.
struct Leftovers {
    int status = -1;
    std::string document, summary, history, softVpd, boards, debugLog;
};

std::string withoutFolder(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;)
        text.replace(at, folder.size(), "<demo>");
    return text;
}

std::string withoutKeys(json value, const std::set<std::string>& keys) {
    if (value.is_object()) {
        for (const std::string& k : keys)
            value.erase(k);
        for (auto& [k, v] : value.items())
            v = json::parse(withoutKeys(v, keys));
    } else if (value.is_array()) {
        for (auto& v : value)
            v = json::parse(withoutKeys(v, keys));
    }
    return value.dump(1);
}

Leftovers leftovers(const testkit::DemoPackage& demo, int status) {
    const std::set<std::string> times = {"started", "finished", "seconds", "time"};
    Leftovers l;
    l.status = status;
    l.document = withoutFolder(testkit::readText(demo.file("execution.xml")), demo.path());
    // A run that ended without its files leaves "<discarded>" where they would be.
    l.summary = withoutKeys(
        json::parse(withoutFolder(testkit::readText(demo.file("execution.json")), demo.path()), nullptr, false), times);
    std::istringstream history(testkit::readText(demo.marlo() + "/history.jsonl"));
    for (std::string line; std::getline(history, line);)
        l.history += withoutKeys(json::parse(line, nullptr, false), times) + "\n";
    l.softVpd = testkit::readText(demo.softVpdPath());
    l.boards = withoutFolder(testkit::readText(demo.file("boards.json")), demo.path());
    // The debug log, less its time stamps and command line, and the lines that list what
    // a soft VPD rewrite wrote: they show the file as the cards in progress left it.
    std::istringstream log(withoutFolder(testkit::readText(demo.file("debug.log")), demo.path()));
    const std::regex stamp("^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) .*[0-9]{4}$");
    for (std::string line; std::getline(log, line);)
        if (line.rfind("Writing: ", 0) != 0 && line.find("-u -o -g") == std::string::npos &&
            !std::regex_match(line, stamp))
            l.debugLog += line + "\n";
    return l;
}

void expectSame(const Leftovers& serial, const Leftovers& parallel) {
    EXPECT_EQ(serial.status, parallel.status);
    EXPECT_EQ(serial.document, parallel.document);
    EXPECT_EQ(serial.summary, parallel.summary);
    EXPECT_EQ(serial.history, parallel.history);
    EXPECT_EQ(serial.softVpd, parallel.softVpd);
    EXPECT_EQ(serial.boards, parallel.boards);
    EXPECT_EQ(serial.debugLog, parallel.debugLog);
}

struct Call {
    unsigned board;
    unsigned long long begin, end;
    bool violation;
};

std::vector<Call> boardCalls(const std::string& journal) {
    std::vector<Call> calls;
    std::istringstream lines(testkit::readText(journal));
    const auto number = [](const std::string& line, const char* key) {
        const std::size_t at = line.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(line.substr(at + std::strlen(key)));
    };
    for (std::string line; std::getline(lines, line);)
        if (line.find(" board=-") == std::string::npos)
            calls.push_back({unsigned(number(line, " board=")), number(line, " begin="), number(line, " end="),
                             line.find(" violation=") != std::string::npos});
    return calls;
}

// The same run twice on fresh copies of the demo package, with the same changes to the
// boards: one card after the other, then -parallel 4 (with the timing model on, the
// board file's latencies made short, so that the cards are busy at once), the latter
// with `preload` loaded into the program when given; returns the parallel run's status
// and journal.
struct ParallelRun {
    int status = -1;
    std::vector<Call> calls;
};

ParallelRun compareRuns(void (*change)(testkit::DemoPackage&), const char* preload = nullptr) {
    testkit::DemoPackage serial, parallel;
    if (!serial.ready())
        return {};
    for (testkit::DemoPackage* demo : {&serial, &parallel}) {
        change(*demo);
        demo->setBoardTiming(R"({"mailboxUs": 20, "resetMs": 20, "bootMs": 20})");
    }
    const testkit::RunResult one = serial.run(kUpdate);
    parallel.useTimingModel();
    platform::setEnv("DFCSIM_JOURNAL_TIMES", "on");
    if (preload != nullptr)
        platform::setEnv("LD_PRELOAD", preload);
    std::vector<std::string> args = kUpdate;
    args.insert(args.end(), {"-parallel", "4"});
    const testkit::RunResult four = parallel.run(args, "journal.txt");
    platform::unsetEnv("DFCSIM_JOURNAL_TIMES");
    platform::unsetEnv("LD_PRELOAD");
    expectSame(leftovers(serial, one.status), leftovers(parallel, four.status));
    return {four.status, boardCalls(parallel.file("journal.txt"))};
}

unsigned cardOf(unsigned board) {
    for (unsigned c = 0; c < kCards.size(); ++c)
        if (kCards[c].count(board) != 0)
            return c;
    return ~0u;
}

TEST(ParallelRun, CardsAtOnceLeaveWhatOneAfterTheOtherLeaves) {
    const ParallelRun run = compareRuns([](testkit::DemoPackage&) {});
    if (run.calls.empty())
        GTEST_SKIP() << "the build made no demo package";
    EXPECT_EQ(run.status, 0);
    std::vector<Call> byBegin = run.calls;
    std::sort(byBegin.begin(), byBegin.end(), [](const Call& a, const Call& b) { return a.begin < b.begin; });
    std::set<std::pair<unsigned, unsigned>> overlapping; // cards
    for (std::size_t i = 0; i < byBegin.size(); ++i) {
        const Call& a = byBegin[i];
        EXPECT_FALSE(a.violation) << "board " << a.board;
        // The calls that began while this one was in progress.
        for (std::size_t j = i + 1; j < byBegin.size() && byBegin[j].begin < a.end; ++j) {
            const Call& b = byBegin[j];
            EXPECT_NE(cardOf(a.board), cardOf(b.board)) << "boards " << a.board << " and " << b.board;
            overlapping.insert({cardOf(a.board), cardOf(b.board)});
        }
    }
    EXPECT_FALSE(overlapping.empty()) << "no two cards were busy at once";
}

// A card whose download fails gets that outcome, and every other card its own, as in
// a run one card after the other.
TEST(ParallelRun, OneCardFailingLeavesTheOthersTheirOutcomes) {
    const auto failDownload = [](testkit::DemoPackage& demo) {
        // The second ferrox-e300 object write piece is refused.
        demo.addBoardFaults(4, R"({"command": "0x9B", "opcode": "0xAC", "from": 2, "result": 2, "status": 1})");
    };
    const ParallelRun run = compareRuns(failDownload);
    if (run.calls.empty())
        GTEST_SKIP() << "the build made no demo package";
    EXPECT_EQ(run.status, 4); // some updates failed
}

// A host that gives the program no thread to start: -parallel updates the cards one
// after the other on the run's own thread, and leaves what the serial run leaves.
TEST(ParallelRun, AHostWithoutThreadsUpdatesTheCardsOneAfterTheOther) {
#ifndef WINMARLO_NO_THREADS_PRELOAD
    GTEST_SKIP() << "the native Linux build only";
#else
    const ParallelRun run = compareRuns([](testkit::DemoPackage&) {}, WINMARLO_NO_THREADS_PRELOAD);
    if (run.calls.empty())
        GTEST_SKIP() << "the build made no demo package";
    EXPECT_EQ(run.status, 0);
    // One thread: no call began before the one before it ended (so the library that
    // refuses threads was in the program).
    for (std::size_t i = 1; i < run.calls.size(); ++i)
        ASSERT_GE(run.calls[i].begin, run.calls[i - 1].end) << "calls " << i - 1 << " and " << i << " overlap";
#endif
}

} // namespace
