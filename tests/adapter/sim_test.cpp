// The simulated library itself: board answers from the board file, fault rules,
// the journal, write-back of lasting state, and unusable board files.
#include "adapter/adapter_objects.h"
#include "adapter/mailbox.h"
#include "adapter/regions.h"
#include "common/bytes.h"
#include "tests/adapter/sim_fixture.h"

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using SimLibraryTest = SimTest;

TEST_F(SimLibraryTest, AnswersEnumerationDriverPciAndLink) {
    writeBoardFile(R"({"boards": [{}, {
        "pci": {"bus": 7, "device": 33, "function": 1, "deviceId": "0xE200", "subsystemId": "0xE20A",
                "headerType": 128},
        "driver": {"kind": 21, "subKind": 3, "version": "12.4.1", "interfaceLevel": 4, "features": "0x1200"},
        "link": 7}]})");
    // Room for 256 entries, so both boards' entries fit. The result, 2, counts the empty first
    // board as well; e then points at the second entry, which is board 1.
    std::vector<std::uint8_t> entries(256 * kDiagEnvEntrySize);
    ASSERT_EQ(dfc.DFC_InitDiagEnv(entries.data(), 256), 2u);
    const std::uint8_t* e = entries.data() + kDiagEnvEntrySize;
    // At the second entry, bus, device and function sit at byte offsets 32, 36 and 40: bus 7,
    // device 33, function 1.
    EXPECT_EQ(readHost32(e, 32), 7u);
    EXPECT_EQ(readHost32(e, 36), 33u);
    EXPECT_EQ(e[40], 1);

    // The first byte names the layout the caller expects. Layout 4 is answered, and the same call
    // with 3 in that byte must fail.
    std::uint8_t info[152] = {4};
    ASSERT_EQ(dfc.DFC_GetDrvInfo(1, info), 0u);
    EXPECT_EQ(info[1], 21);
    EXPECT_EQ(info[7], 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 10), "12.4.1");
    // The interface level and feature mask from the driver section land at offsets 136 and 144,
    // past the version string that starts at offset 10.
    EXPECT_EQ(readHost32(info, 136), 4u);
    EXPECT_EQ(readHost32(info, 144), 0x1200u);
    std::uint8_t wrongLayout[152] = {3};
    EXPECT_NE(dfc.DFC_GetDrvInfo(1, wrongLayout), 0u);

    std::uint8_t header[256] = {};
    // The board file gives no vendor, so the first 16 bits hold the default. Device, header type
    // and subsystem come from the "pci" section at offsets 2, 14 and 46.
    ASSERT_EQ(dfc.DFC_ReadPciCfg(1, header, 0, 256), 0u);
    EXPECT_EQ(readLe16(header, 0), 0x10DF); // the default vendor
    EXPECT_EQ(readLe16(header, 2), 0xE200);
    EXPECT_EQ(header[14], 128);
    EXPECT_EQ(readLe16(header, 46), 0xE20A);
    // Offset 200 plus length 100 reaches byte 300, beyond the 256-byte header, so the read is
    // refused.
    EXPECT_NE(dfc.DFC_ReadPciCfg(1, header, 200, 100), 0u); // past the header

    std::uint8_t link[168] = {};
    ASSERT_EQ(dfc.DFC_GetLinkInfo(1, link), 0u);
    EXPECT_EQ(link[21], 7);
    EXPECT_EQ(dfc.TavDfcQueryDriverType(1), 21u);
    // Only boards 0 and 1 exist, so index 2 is refused.
    EXPECT_NE(dfc.DFC_GetLinkInfo(2, link), 0u); // no such board
}

// The rule fires from the 2nd call for 2 calls, so calls 2 and 3 get result 9. Calls 1 and 4 are
// served normally, giving {0, 9, 9, 0}.
TEST_F(SimLibraryTest, FaultRuleFromKthCallNTimes) {
    useBoards(R"({"faults": [
        {"call": "DFC_GetLinkInfo", "from": 2, "times": 2, "result": 9},
        {"call": "DFC_IssueMboxWithRetry", "command": "0x02", "status": "0x1234"}]})");
    std::vector<std::uint32_t> results;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t link[168] = {};
        results.push_back(dfc.DFC_GetLinkInfo(0, link));
    }
    EXPECT_EQ(results, (std::vector<std::uint32_t>{0, 9, 9, 0}));

    // A status-only rule answers that status with the mailbox-failure result, and
    // only for its command.
    MailboxImage names;
    setMailboxCommand(names, MAILBOX_READ_NAMES);
    // Result 2 is the mailbox-failure result. The rule's status 0x1234 is written into the image,
    // where mailboxStatus reads it back.
    EXPECT_EQ(dfc.DFC_IssueMboxWithRetry(0, names.bytes.data(), 32, 32, 2, 100), 2u);
    EXPECT_EQ(mailboxStatus(names), 0x1234);
    MailboxImage revision;
    setMailboxCommand(revision, MAILBOX_READ_REVISION);
    // Same rule, different command: the revision read does not match the rule's command 0x02 and
    // succeeds.
    EXPECT_EQ(IssueMbox(0, revision), 0u);
}

TEST_F(SimLibraryTest, JournalHasOneLinePerCall) {
    const std::string journal = journalOn();
    // Board 0 has an empty regions map and board 1 has driver interface level 4. The region read
    // on board 0 therefore finds no region 14 and fails with status 0x00E0.
    useBoards(R"({"regions": {}}, {"driver": {"interfaceLevel": 4}})");
    std::uint8_t buffer[16] = {};
    std::uint32_t got = 0;
    // A request for 16 bytes is journalled as words=4 (16 / 4), not as bytes.
    ReadRegion(0, 14, 16, got, buffer);
    SliConfigImage s = makeSliConfigImage(SLI_OPCODE_FIRMWARE_VERSION, 1, 0);
    dfc.DFC_IssueMboxWithRetryV2(1, s.bytes.data(), sliConfigWords(s), 1, 100);
    std::istringstream lines(testkit::readText(journal));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    // Enumeration, the failing region read and the V2 call each add at least one line. The test
    // needs the first line and the last two.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], "DFC_InitDiagEnv board=- command=- status=0x0000 result=2");
    EXPECT_EQ(all[all.size() - 2], "DFC_IssueMboxWithRetryEx board=0 command=0x17 status=0x00E0 "
                                   "result=2 kind=2 region=14 offset=0 words=4 dataWords=4");
    // This is only a prefix check, since the status the V2 firmware-version answer carries is not
    // pinned here.
    EXPECT_EQ(
        all.back().rfind("DFC_IssueMboxWithRetryV2 board=1 command=0x9B opcode=0x23 status=0x", 0),
        0u)
        << all.back();
}

// The request's fields end the line: read from what was sent, before the answer (or a
// fault rule's) overwrites it, with names kept to one word.
TEST_F(SimLibraryTest, JournalLineEndsWithTheFieldsOfTheRequest) {
    const std::string journal = journalOn();
    // Region 14 holds 16 bytes and region 16 holds 8. The single fault rule matches command 0x1D
    // on any call, with no call name given.
    useBoards(R"({"regions": {"14": "000102030405060708090A0B0C0D0E0F", "16": "0011223344556677"},
                  "faults": [{"command": "0x1D", "status": "0x1234"}]},
                 {"driver": {"interfaceLevel": 4, "features": "0x1000"}})");
    // Rereads the whole journal each time and keeps the final line, so each case is judged only by
    // the line its own call added.
    const auto lastLine = [&] {
        std::istringstream lines(testkit::readText(journal));
        std::string line, last;
        while (std::getline(lines, line))
            last = line;
        return last;
    };
    // Words go into the image from word 1 upward, and the command is set last.
    const auto mailbox = [](std::uint8_t command, std::vector<std::uint32_t> words) {
        MailboxImage m;
        for (std::size_t i = 0; i < words.size(); ++i)
            setMailboxWord(m, i + 1, words[i]);
        setMailboxCommand(m, command);
        return m;
    };
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* line;
    } cases[] = {
        {"words asked, though the answer says bytes delivered",
         [] {
             std::uint8_t buffer[16];
             std::uint32_t got = 0;
             // Asks 16 bytes of region 14, which exists here, so the line shows status 0 and
             // words=4.
             ReadRegion(0, 14, 16, got, buffer);
         },
         "DFC_IssueMboxWithRetryEx board=0 command=0x17 status=0x0000 result=0 kind=2 region=14 "
         "offset=0 words=4 dataWords=4"},
        {"the dump's region as named and the length asked, not the length delivered",
         [] {
             std::uint8_t buffer[64];
             std::uint32_t length = sizeof buffer;
             // The dump is asked for sizeof buffer, 64 bytes. The journal records that 64, taken
             // before the call rewrites length with what it delivered.
             dfc.DFC_IssueDumpMBox(0, 2, 0, 32, 0, buffer, &length);
         },
         "DFC_IssueDumpMBox board=0 command=- status=0x0000 result=0 region=32 offset=0 length=64"},
        {"a command a fault rule answers",
         [&] {
             // Command 0x1D matches the fault rule: status 0x1234 and result 2. The programId
             // fields still come from mailbox words 2 and 3 of the request, 0x03A11012 and 0x77.
             MailboxImage m = mailbox(0x1D, {1, 0x03A11012, 0x77});
             IssueMbox(0, m);
         },
         "DFC_IssueMboxWithRetry board=0 command=0x1D status=0x1234 result=2 "
         "programId=0x03A11012:0x00000077"},
        {"a key name with blanks",
         [&] {
             std::vector<std::uint32_t> words(31, 0);
             // Sub-command 13 in the top byte of word 1, which is journalled as sub=13.
             words[0] = 13u << 24;
             words[1] = 0x00010220;
             words[2] = 0x0228 | (5u << 16);
             words[15] = 0x4B454B20; // "KEK 1"
             words[16] = 0x31000000;
             MailboxImage m = mailbox(0xF9, words);
             IssueMbox(0, m);
         },
         "DFC_IssueMboxWithRetry board=0 command=0xF9 status=0x0F07 result=2 sub=13 key=KEK%201"},
        {"an object name with a blank, '=' and '%'",
         [] {
             const std::uint8_t data[4] = {1, 2, 3, 4};
             std::uint32_t written = 0;
             // The blank, '=' and '%' are percent-encoded as %20, %3D and %25, so the object field
             // stays one word a line reader can split on blanks.
             SLI_CFG_WriteObject(1, "/a b=c%", data, 4, &written, 1);
         },
         "DFC_IssueMboxWithRetryV2 board=1 command=0x9B opcode=0xAC status=0x0000 result=0 "
         "subsystem=0x01 object=/a%20b%3Dc%25 offset=0 length=4 last=1"},
        {"an unknown command: nothing after the result",
         [&] {
             // The simulator knows no fields for command 0x77. Its line ends at result=2 with
             // status 0x0001.
             MailboxImage m = mailbox(0x77, {0x12345678});
             IssueMbox(0, m);
         },
         "DFC_IssueMboxWithRetry board=0 command=0x77 status=0x0001 result=2"},
    };
    // The cases run in order against the same journal, so each check must read the line the case
    // just added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(lastLine(), c.line);
    }
}

TEST_F(SimLibraryTest, RegionWritesLastAndReadsLeaveTheFileAlone) {
    const std::string original =
        R"({"boards": [{"name": "keep-me", "regions": {"20": "0000000000000000"}}]})";
    writeBoardFile(original);
    // startLibrary returns the number of boards loaded; the file holds one.
    ASSERT_EQ(startLibrary(), 1u);

    std::uint8_t buffer[8] = {};
    std::uint32_t got = 0;
    ASSERT_EQ(ReadRegion(0, 20, 8, got, buffer), 0u);
    // A successful read must leave the board file byte-for-byte as written.
    EXPECT_EQ(testkit::readText(boardsPath), original); // nothing changed, nothing written

    MailboxImage m;
    setMailboxCommand(m, UPDATE_REGION);
    setMailboxField(m, 1, 0, 4, 2);
    // The low 16 bits hold 20 and the high 16 bits hold 8 (0x00080014). These match the region and
    // byte count the later read-back of region 20 uses.
    setMailboxWord(m, 2, (8u << 16) | 20);
    setMailboxWord(m, 4, 8);
    const std::uint8_t ffv[8] = {'F', 'F', 'V', '1', '2', '3', '4', '5'};
    // The eight new bytes start at byte offset 20 of the mailbox image.
    std::copy(std::begin(ffv), std::end(ffv), m.bytes.begin() + 20);
    ASSERT_EQ(IssueMbox(0, m), 0u);

    const std::string written = testkit::readText(boardsPath);
    // The rewrite keeps fields the simulator does not change, such as the board's name.
    EXPECT_NE(written.find("\"keep-me\""), std::string::npos) << written;
    // No leftover ".tmp" file may remain beside the board file once the write is done.
    EXPECT_FALSE(testkit::exists(boardsPath + ".tmp"));
    // A fresh start of the library reads the written bytes back.
    ASSERT_EQ(startLibrary(), 1u);
    ASSERT_EQ(ReadRegion(0, 20, 8, got, buffer), 0u);
    EXPECT_EQ(std::string(buffer, buffer + 8), "FFV12345");
}

TEST_F(SimLibraryTest, UnusableBoardFilesGiveNoBoardsAndOneMessage) {
    // Each text must make loading fail: bad JSON, hex with an odd digit count, an out-of-range
    // device ID, and "boards" as an object instead of a list.
    const char* damaged[] = {
        R"({"boards": [{"pci": {"deviceId": "0xE2)",         // cut short
        R"({"boards": [{"regions": {"14": "ABC"}}]})",       // odd hexadecimal
        R"({"boards": [{"pci": {"deviceId": "0x1E200"}}]})", // too large for 16 bits
        R"({"boards": {}})",                                 // not a list
    };
    for (const char* text : damaged) {
        writeBoardFile(text);
        ::testing::internal::CaptureStderr();
        // A damaged file yields zero boards rather than a partial load.
        EXPECT_EQ(startLibrary(), 0u) << text;
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(boardsPath), std::string::npos) << message;
        // The first newline is the last character, so there is exactly one line.
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message; // one line
    }
    // A program enumerates more than once; a missing file is still told once.
    platform::setEnv("DFCSIM_BOARDS", dir.file("missing.json"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(startLibrary(), 0u);
    EXPECT_EQ(startLibrary(), 0u);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("missing.json"), std::string::npos);
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
}

// A content kept in a binary file must be a whole file of the board file's own folder:
// a name that leads elsewhere, or a file missing or of another size than the board
// file says, is a damaged board file. A hand-written plain name is read and kept.
TEST_F(SimLibraryTest, BlobFilesAreWholeFilesOfTheBoardFilesFolder) {
    // short.bin holds 10 bytes, so the "short" case's size of 100 cannot match.
    testkit::writeText(dir.file("short.bin"), "0123456789");
    testkit::writeText(dir.file("given.bin"), "FFV12345");
    const struct Case {
        const char* what;
        const char* board;
    } damaged[] = {
        {"parent folder", R"({"regions": {"20": {"file": "../given.bin"}}})"},
        {"absolute path", R"({"flash": {"image": {"file": "/etc/passwd"}}})"},
        {"sub-folder", R"({"objects": {"/prg": {"file": "sub/given.bin"}}})"},
        {"other separator", R"({"objects": {"/prg": {"file": "sub\\given.bin"}}})"},
        {"drive", R"({"flash": {"areas": {"0x0": {"file": "C:given.bin"}}}})"},
        {"missing", R"({"regions": {"20": {"file": "missing.bin"}}})"},
        {"short", R"({"regions": {"20": {"file": "short.bin", "size": 100}}})"},
        {"file and bytes", R"({"regions": {"20": {"file": "given.bin", "hex": "00"}}})"},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.what);
        writeBoardFile(std::string(R"({"boards": [)") + c.board + "]}");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(startLibrary(), 0u);
        const std::string message = ::testing::internal::GetCapturedStderr();
        // Each refusal names the board file followed by " is damaged", on one line.
        EXPECT_NE(message.find(boardsPath + " is damaged"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
    }

    // Region 20 is kept in given.bin. Region 21 is inline hex of one byte, the region the write
    // below changes.
    useBoards(R"({"regions": {"20": {"file": "given.bin"}, "21": "00"}})");
    std::uint8_t buffer[8] = {};
    std::uint32_t got = 0;
    ASSERT_EQ(ReadRegion(0, 20, 8, got, buffer), 0u);
    EXPECT_EQ(std::string(buffer, buffer + got), "FFV12345");
    // A change to another region writes the board file; the given file stays named.
    MailboxImage m;
    setMailboxCommand(m, UPDATE_REGION);
    setMailboxField(m, 1, 0, 4, 2);
    // Region 21 in the low half and 4 in the high half, with 4 again in word 4, mirroring the
    // earlier region write.
    setMailboxWord(m, 2, (4u << 16) | 21);
    setMailboxWord(m, 4, 4);
    ASSERT_EQ(IssueMbox(0, m), 0u);
    // Write-back keeps region 20 as a file reference rather than inlining its bytes.
    EXPECT_NE(testkit::readText(boardsPath).find(R"("file": "given.bin")"), std::string::npos);
    // The referenced file itself is not rewritten.
    EXPECT_EQ(testkit::readText(dir.file("given.bin")), "FFV12345");
}

TEST_F(SimLibraryTest, DemoBoardsLoad) {
    platform::setEnv("DFCSIM_BOARDS", WINMARLO_SOURCE_DIR "/demo/boards.json");
    // Timing is turned off so the demo boards' modelled latencies do not slow enumeration.
    platform::setEnv("DFCSIM_TIMING", "off"); // the demo boards' latencies
    ::testing::internal::CaptureStderr();
    const std::uint32_t n = startLibrary();
    // The demo file must load without a single message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(n, 8u);
    for (std::uint32_t b = 0; b < n; ++b) {
        std::uint8_t header[256] = {};
        ASSERT_EQ(dfc.DFC_ReadPciCfg(b, header, 0, 256), 0u);
        // Every demo board answers a full header read with the default vendor in the first 16
        // bits.
        EXPECT_EQ(readLe16(header, 0), 0x10DF) << b;
    }
}

// A program may call from several threads: boards work at the same time (the timing
// model's waits overlap), but a board takes one call at a time; a second call on it
// meanwhile is refused unserved and journalled as a violation.
TEST_F(SimLibraryTest, BoardsWorkAtOnceEachTakingOneCallAtATime) {
    const std::string journal = journalOn();
    // Asks for begin= and end= times on each journal line, which the overlap checks below parse.
    platform::setEnv("DFCSIM_JOURNAL_TIMES", "on");
    platform::setEnv("DFCSIM_TIMING", "on");
    // Each mailbox call takes 300000 µs (0.3 s), long enough for two calls to overlap for certain.
    useBoards(R"({"timing": {"mailboxUs": 300000}}, {"timing": {"mailboxUs": 300000}})");
    // Two threads call at once, on boards a and b; returns the two results.
    const auto atOnce = [](std::uint32_t a, std::uint32_t b) {
        std::atomic<int> ready{0};
        std::uint32_t results[2] = {};
        const auto call = [&](int i, std::uint32_t board) {
            MailboxImage m;
            setMailboxCommand(m, MAILBOX_READ_REVISION);
            // Each thread increments ready and spins until both have, so the two calls start as
            // close together as possible.
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            results[i] = IssueMbox(board, m);
        };
        std::thread other(call, 1, b);
        call(0, a);
        other.join();
        // Sorted, because which thread gets served first is not fixed.
        return std::vector<std::uint32_t>{std::min(results[0], results[1]), std::max(results[0], results[1])};
    };
    EXPECT_EQ(atOnce(0, 1), (std::vector<std::uint32_t>{0, 0}));
    // On the same board one call is served (0) and the other is refused with result 3.
    EXPECT_EQ(atOnce(0, 0), (std::vector<std::uint32_t>{0, 3}));

    struct Line {
        std::string text;
        std::uint64_t begin = 0, end = 0;
    };
    std::vector<Line> calls;
    std::istringstream lines(testkit::readText(journal));
    for (std::string text; std::getline(lines, text);) {
        // The trailing blank keeps out the Ex and V2 call names, which share this prefix.
        if (text.rfind("DFC_IssueMboxWithRetry ", 0) != 0)
            continue;
        Line l{text};
        std::istringstream words(text);
        for (std::string w; words >> w;) {
            if (w.rfind("begin=", 0) == 0)
                l.begin = std::stoull(w.substr(6));
            if (w.rfind("end=", 0) == 0)
                l.end = std::stoull(w.substr(4));
        }
        calls.push_back(l);
    }
    // Four calls: two on different boards, then two on board 0.
    ASSERT_EQ(calls.size(), 4u) << testkit::readText(journal);
    // Boards 0 and 1: each call began before the other ended.
    EXPECT_LT(calls[0].begin, calls[1].end);
    // Each began before the other ended, so the two boards' 0.3 s waits overlapped.
    EXPECT_LT(calls[1].begin, calls[0].end);
    EXPECT_EQ(calls[0].text.find("violation"), std::string::npos);
    EXPECT_EQ(calls[1].text.find("violation"), std::string::npos);
    // Board 0 twice: the refused call ends first, inside the served one.
    EXPECT_EQ(calls[2].text.rfind("DFC_IssueMboxWithRetry board=0 command=0x11 status=0x0000 result=3 "
                                  "violation=busy begin=", 0),
              0u)
        << calls[2].text;
    EXPECT_EQ(calls[3].text.find("violation"), std::string::npos) << calls[3].text;
    // The served call began before the refused one ended, so the refusal happened while it was
    // running.
    EXPECT_LT(calls[3].begin, calls[2].end);
}

} // namespace
