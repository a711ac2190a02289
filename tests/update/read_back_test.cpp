// Truth from the card, run end to end on the demo package: after each download route
// the program reads back what the card holds. A clean update is verified; a card that
// answers another image than the one sent fails the component with 31, the flash
// counted as incomplete and the package's family recorded nowhere; a card that cannot
// be read back keeps the component's result and is marked unverified (the JSON
// summary, the history and standard error).
#include "tests/testkit/demo_package.h"
#include "tests/testkit/testkit.h"
#include "update/history.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

const std::vector<std::string> kUpdate = {"-u", "-o", "-g", "-c", "config", "-p", "common", "-json", "summary.json"};

// One download route: the board it runs on, the read-back call (the first call of
// `call` on the board containing `read` after the first journal line containing
// `after`), and the bytes that make that read answer another image.
struct Route {
    const char* name;
    std::size_t board;
    const char* deviceId;
    const char* component;
    const char* call;
    const char* read;
    const char* after;
    unsigned offset; // where the rule writes into the answer
    const char* otherImage;
    const char* held; // what the reason line then says the card holds
};

// Each route's card and the read the route's image is checked with:
// - the Ferrox E200 card, reset after its GRP download: the version request (flash
//   text at answer byte 24 + 48; the running text is checked as well);
// - the Ferrox E300, whose GRP download is taken without a reset: the flash text;
// - the legacy FC card's firmware container: the type-7 wakeup slot (reply byte 20 + 28);
// - its boot code: the boot copy the staged update decides from (reply byte 20 + 52).
const Route kRoutes[] = {
    {"Ferrox E200 firmware, reset", 2, "0xE200", "firmware", "DFC_IssueMboxWithRetryV2", "opcode=0x23",
     "DFC_ResetAdapter board=2 ", 72, "31312E302E3237302E313800", "firmware 11.0.270.18 in its flash"},
    {"Ferrox E300 firmware, no reset", 4, "0xE300", "firmware", "DFC_IssueMboxWithRetryV2", "opcode=0x23",
     "board=4 command=0x9B opcode=0xAC", 72, "31312E302E3237302E313800", "firmware 11.0.270.18 in its flash"},
    {"legacy FC firmware container", 0, "0xFE00", "firmware", "DFC_IssueMboxWithRetry", "command=0x17",
     "board=0 command=0x1B", 48, "00000000", "program 0x00000000:0x00000003 in its wakeup slot"},
    {"legacy FC boot code, staged boot id", 0, "0xFE00", "bootCode", "DFC_IssueMboxWithRetry", "command=0x17",
     "board=0 command=0x9C", 72, "0150E703", "program 0x03E75001:0x00000003 as its staged boot code"},
};

// The 1-based number, among the board's calls the rule counts, of the read-back call.
int readBackCallNumber(const std::string& journal, const Route& r) {
    const std::string prefix = std::string(r.call) + " board=" + std::to_string(r.board) + " ";
    int number = 0;
    bool passed = false;
    for (const std::string& line : lines(testkit::readText(journal))) {
        const bool counted = line.rfind(prefix, 0) == 0 && line.find(r.read) != std::string::npos;
        number += counted ? 1 : 0;
        if (passed && counted)
            return number;
        passed = passed || line.find(r.after) != std::string::npos;
    }
    return -1;
}

std::string rule(const Route& r, int from, const std::string& answer) {
    const std::string key = std::string(r.read).rfind("opcode", 0) == 0
                                ? R"("command": "0x9B", "opcode": ")" + std::string(r.read).substr(7) + "\""
                                : R"("command": ")" + std::string(r.read).substr(8) + "\"";
    return R"({"call": ")" + std::string(r.call) + "\", " + key + ", \"from\": " + std::to_string(from) + ", " +
           answer + "}";
}

// The component of the route's card in the summary, and the card's port name.
nlohmann::json component(const nlohmann::json& summary, const Route& r, std::string* port) {
    for (const auto& adapter : summary.at("adapters"))
        if (adapter.at("pci").at("deviceId") == r.deviceId)
            for (const auto& c : adapter.at("components"))
                if (c.at("component") == r.component) {
                    *port = adapter.at("portName").get<std::string>();
                    return c;
                }
    ADD_FAILURE() << "no " << r.component << " of " << r.deviceId << " in the summary";
    return nlohmann::json::object();
}

std::string softVpdLine(const testkit::DemoPackage& demo, const std::string& port) {
    const std::string text = testkit::readText(demo.softVpdPath());
    const std::size_t at = text.find("WWPN=" + port + ";");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

// The history's last record of the port's component.
nlohmann::json historyRecord(const testkit::DemoPackage& demo, const std::string& port, const Route& r) {
    nlohmann::json found;
    const std::string history = demo.marlo() + platform::kPathSeparator + kHistoryFileName;
    for (const std::string& line : lines(testkit::readText(history)))
        if (!line.empty()) {
            const auto j = nlohmann::json::parse(line);
            if (j.value("portName", "") == port && j.at("component") == r.component)
                found = j;
        }
    return found;
}

void prepare(testkit::DemoPackage& demo, const Route& r) {
    if (r.board != 4)
        return;
    // Taken without a reset: the card starts the new firmware at the next reboot.
    auto boards = nlohmann::json::parse(testkit::readText(demo.file("boards.json")));
    boards.at("boards").at(4)["prgChangeStatus"] = 0;
    testkit::writeText(demo.file("boards.json"), boards.dump(2));
}

TEST(ReadBack, EachDownloadRouteIsVerifiedFromWhatTheCardHolds) {
    for (const Route& r : kRoutes) {
        SCOPED_TRACE(r.name);
        int number = -1;
        {
            // (a) A clean update is verified: no failure, nothing unverified.
            testkit::DemoPackage demo;
            if (!demo.ready())
                GTEST_SKIP() << "the build made no demo package";
            prepare(demo, r);
            const testkit::RunResult clean = demo.run(kUpdate, "journal.txt", true);
            EXPECT_EQ(clean.status, 0) << clean.errors;
            EXPECT_EQ(clean.errors.find("unverified"), std::string::npos) << clean.errors;
            std::string port;
            const auto c = component(nlohmann::json::parse(testkit::readText(demo.file("summary.json"))), r, &port);
            EXPECT_EQ(c.value("resultCode", -1), 0);
            EXPECT_FALSE(c.contains("unverified"));
            EXPECT_FALSE(historyRecord(demo, port, r).contains("unverified"));
            // The records say the package's family once the card was verified.
            EXPECT_NE(softVpdLine(demo, port).find(";FID=" + c.at("packaged").at("family").get<std::string>()),
                      std::string::npos)
                << softVpdLine(demo, port);
            number = readBackCallNumber(demo.file("journal.txt"), r);
            ASSERT_GT(number, 0);
        }
        {
            // (b) The card answers another image: 31, the reason, the family recorded nowhere.
            testkit::DemoPackage demo;
            prepare(demo, r);
            demo.addBoardFaults(r.board, rule(r, number, R"("overwrite": {"offset": )" + std::to_string(r.offset) +
                                                             R"(, "hex": ")" + r.otherImage + "\"}"));
            const testkit::RunResult run = demo.run(kUpdate, "", true);
            EXPECT_EQ(run.status, 4) << run.errors;
            std::string port;
            const auto summary = nlohmann::json::parse(testkit::readText(demo.file("summary.json")));
            const auto c = component(summary, r, &port);
            EXPECT_EQ(c.value("resultCode", -1), 31);
            EXPECT_TRUE(c.value("flashIncomplete", false));
            EXPECT_TRUE(summary.at("flashIncomplete").get<bool>());
            EXPECT_NE(run.errors.find(std::string("the card holds ") + r.held + " after the download of "),
                      std::string::npos)
                << run.errors;
            EXPECT_NE(run.errors.find("run the update again before the host is rebooted"), std::string::npos);
            EXPECT_NE(testkit::readText(demo.file("debug.log")).find(std::string("The card holds ") + r.held),
                      std::string::npos);
            EXPECT_EQ(historyRecord(demo, port, r).value("resultCode", -1), 31);
            // Nothing records the package's family (a line the port had says the null
            // family): the next run downloads again.
            const std::string family = c.at("packaged").at("family").get<std::string>();
            const std::string line = softVpdLine(demo, port);
            EXPECT_EQ(line.find(";FID=" + family), std::string::npos) << line;
            EXPECT_TRUE(line.empty() || line.find(";FID=00.00.00") != std::string::npos) << line;
            const auto card = nlohmann::json::parse(testkit::readText(demo.file("boards.json"))).at("boards").at(r.board);
            EXPECT_NE(card.value("ffv", ""), family);
        }
        {
            // (c) The card cannot be read back: the result stands, marked unverified.
            testkit::DemoPackage demo;
            prepare(demo, r);
            demo.addBoardFaults(r.board, rule(r, number, R"("times": 3, "result": 2, "status": "0xFFFD")"));
            const testkit::RunResult run = demo.run(kUpdate, "", true);
            EXPECT_EQ(run.status, 0) << run.errors;
            std::string port;
            const auto c = component(nlohmann::json::parse(testkit::readText(demo.file("summary.json"))), r, &port);
            EXPECT_EQ(c.value("resultCode", -1), 0);
            EXPECT_TRUE(c.value("unverified", false));
            EXPECT_TRUE(historyRecord(demo, port, r).value("unverified", false));
            EXPECT_NE(run.errors.find(std::string(r.component) == "bootCode" ? "boot code: unverified: "
                                                                              : "firmware: unverified: "),
                      std::string::npos)
                << run.errors;
        }
    }
}

} // namespace
