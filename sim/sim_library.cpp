// The C boundary of the simulated adapter library: the twelve functions the program
// resolves by name. Every call is looked up in the fault layer first, then served by
// the board's state, and journalled; nothing thrown inside ever crosses this line.
#include "common/bytes.h"
#include "sim/call_lock.h"
#include "sim/faults.h"
#include "sim/handlers.h"
#include "sim/journal.h"
#include "sim/journal_fields.h"
#include "sim/sim_state.h"
#include "sim/timing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
// On Windows each exported entry point leaves the DLL under its plain C name, so the program can
// resolve it by name without C++ name mangling.
#define DFCSIM_EXPORT extern "C" __declspec(dllexport)
#else
// Elsewhere the same unmangled names stay visible from the shared object even when the build hides
// symbols by default.
#define DFCSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace dfcsim;

namespace {

// Bytes per adapter entry in the array the caller passes to DFC_InitDiagEnv: entry i starts at i *
// 108, so a capacity of 3 needs a 324-byte buffer.
constexpr std::size_t kEntryBytes = 108;
// Size of the driver block. DFC_GetDrvInfo clears every byte after the version byte, so the
// caller's block must be at least this long.
constexpr std::size_t kDriverInfoBytes = 152;
// DFC_GetLinkInfo zeroes this whole block before it sets the link-state byte, so the caller's
// block must hold this many bytes.
constexpr std::size_t kLinkInfoBytes = 168;
// Largest in or out count, in 32-bit words, that DFC_IssueMboxWithRetry accepts. A larger count is
// treated as a call with no mailbox.
constexpr std::uint32_t kMaxMailboxWords = 128;
// Largest word count the V2 and Ex calls accept for their buffers.
constexpr std::uint32_t kMaxDataWords = 65536;
// Where an SLI_CFG request header sits: embedded in the mailbox, or in a data segment.
constexpr std::size_t kSliEmbeddedHeader = 24;
// patchAnswer chooses between this offset and kSliEmbeddedHeader by bit 0 of word 1 (set means
// embedded). mailboxCall reads the opcode byte at the same two offsets.
constexpr std::size_t kSliSegmentHeader = 256;

// A board's call refused because another call on it is in progress.
constexpr std::uint32_t RESULT_BOARD_BUSY = 3;

// A board's call in progress: marked busy while it lives, also when a handler throws.
struct BusyBoard {
    // The board number whose busy mark the destructor clears.
    std::uint32_t number;
    // Construct this only after markBusy(n) has succeeded; otherwise the destructor would clear
    // the mark held by another call.
    explicit BusyBoard(std::uint32_t n) : number(n) {}
    // The destructor also runs during stack unwinding, so a handler that throws never leaves its
    // board marked busy.
    ~BusyBoard() { clearBusy(number); }
    // Copying is forbidden so that exactly one clearBusy follows each successful markBusy.
    BusyBoard(const BusyBoard&) = delete;
    BusyBoard& operator=(const BusyBoard&) = delete;
};

// Every exported body runs through this wrapper. It holds the call lock for the whole body and
// turns any exception into RESULT_BAD_ARGUMENT plus a line on stderr. The lock is already released
// when a catch handler runs.
template <typename F> std::uint32_t guarded(const char* call, F body) {
    try {
        const CallLock lock;
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dfcsim: %s failed inside the simulator: %s\n", call, e.what());
        // A throw gives the same result as a refused argument, so the caller sees a failed call
        // and never a crash.
        return RESULT_BAD_ARGUMENT;
    } catch (...) {
        std::fprintf(stderr, "dfcsim: %s failed inside the simulator\n", call);
        return RESULT_BAD_ARGUMENT;
    }
}

// One argument of a call without a mailbox, as its journal line names it; left out of
// the line when it has no value.
struct CallField {
    // The key as it appears in the journal line, for example "offset".
    const char* key;
    // An unset value leaves the pair out of the line. For example, DFC_IssueDumpMBox with a null
    // length journals no "length".
    std::optional<std::uint32_t> value;
};

// A call without a mailbox: faults first, then the body; journalled either way, with
// the arguments `request` names (read before the body can change them).
template <typename F>
std::uint32_t boardCall(const char* call, std::uint32_t number,
                        std::initializer_list<CallField> request, F body) {
    // Taken first, so the journalled begin time covers the fault lookup and the body.
    const std::uint64_t begin = steadyMicroseconds();
    // The journal setting is read once per call, and fields are only built when a journal file is
    // set.
    const std::optional<std::string> journalTo = journalFile();
    std::string fields;
    if (journalTo)
        for (const CallField& f : request)
            if (f.value)
                addField(fields, f.key, *f.value);
    // An unknown number gives null. Neither the fault rules nor the body run, the result stays
    // RESULT_BAD_ARGUMENT, and the call is still journalled.
    Board* board = boardAt(number);
    std::uint32_t result = RESULT_BAD_ARGUMENT;
    const char* violation = nullptr;
    // markBusy fails while another call on the same board is in progress. Such a call is refused
    // before the fault rules are consulted, so a refused call advances no rule's count.
    if (board != nullptr && !markBusy(number)) {
        violation = "busy";
        result = RESULT_BOARD_BUSY;
    } else if (board != nullptr) {
        // The busy mark lasts until the end of this block, so it is cleared before the journal
        // line is written.
        const BusyBoard busy(number);
        // A call without a mailbox is matched by its name alone.
        const auto fault = applyFaults(*board, CallKey{call, std::nullopt, std::nullopt, std::nullopt});
        // A fault that carries a result replaces the body entirely. A fault without a result lets
        // the body answer, and its mailbox fields have nothing to act on here.
        result = fault && fault->result ? *fault->result : body(*board);
    }
    if (journalTo)
        journal(*journalTo, {call, number, std::nullopt, std::nullopt, 0, result, fields, violation, begin,
                             steadyMicroseconds()});
    return result;
}

// inWords are copied from the caller into the image, outWords are copied back, and imageWords
// sizes the image. data and dataBytes describe the Ex call's separate buffer, or are null and 0.
struct MailboxShape {
    std::uint32_t inWords, outWords, imageWords;
    std::uint8_t* data;
    std::size_t dataBytes;
};

// Writes a rule's response fields over the answer the caller gets (its first `bytes`
// bytes): an SLI_CFG response header's status, additional status and actualLength, or
// a classic command's reply word 4.
void patchAnswer(std::uint8_t* caller, std::size_t bytes, std::uint32_t command, const FaultAnswer& fault) {
    // Offset of the SLI_CFG response header. It stays 0 for other commands.
    std::size_t header = 0;
    if (command == 0x9B) {
        // Reading word 1 needs 8 bytes. With fewer bytes the header is taken to sit at the segment
        // offset.
        const bool embedded = bytes >= 8 && (readHost32(caller, 4) & 1) != 0;
        header = embedded ? kSliEmbeddedHeader : kSliSegmentHeader;
        // The header plus 16 bytes must fit in the answer. With 32 out words (128 bytes), a header
        // at 256 does not fit, so neither the header fields nor the overwrite bytes below are
        // written.
        if (header + 16 > bytes)
            return;
        if (fault.responseStatus)
            caller[header + 4] = *fault.responseStatus;
        if (fault.responseAdditional)
            caller[header + 5] = *fault.responseAdditional;
        // The length word sits 12 bytes into the header.
        if (fault.length)
            writeHost32(caller, header + 12, *fault.length);
    } else if (fault.length && bytes >= 20) {
        // For any other command the length goes to byte 16 (reply word 4), and only when the
        // answer holds at least 20 bytes.
        writeHost32(caller, 16, *fault.length);
    }
    // The overwrite is clipped at the answer's end. With offset 120, 16 bytes and a 128-byte
    // answer, only 8 bytes land. An offset past the end writes nothing.
    for (std::size_t i = 0; i < fault.overwrite.size() && fault.overwriteOffset + i < bytes; ++i)
        caller[fault.overwriteOffset + i] = fault.overwrite[i];
}

// The caller's request is copied into a zero-padded image, which is decoded for fault matching and
// the journal. Then a fault rule or the handler answers, outWords are copied back, and the fault's
// patches go on top. A null caller, as the exported calls pass for bad counts, gets
// RESULT_BAD_ARGUMENT.
std::uint32_t mailboxCall(const char* call, std::uint32_t number, std::uint8_t* caller,
                          const MailboxShape& shape) {
    const std::uint64_t begin = steadyMicroseconds();
    Board* board = boardAt(number);
    std::optional<std::uint32_t> command, opcode, sub;
    const std::optional<std::string> journalTo = journalFile();
    // The request as the handler gets it: the caller's words, zeros up to the image size.
    std::vector<std::uint8_t> image;
    std::string fields;
    if (caller != nullptr) {
        // The image is zeroed to its full size before inWords are copied in, so the handler reads
        // zeros past the request. Every caller passes imageWords of at least inWords.
        image.assign(std::size_t(shape.imageWords) * 4, 0);
        std::memcpy(image.data(), caller, std::size_t(shape.inWords) * 4);
        command = getBits(readHost32(image.data(), 0), 8, 8);
        // The opcode needs an image longer than 24 bytes. It is byte 256 when bit 0 of word 1 is
        // clear and the image exceeds 256 bytes, and byte 24 otherwise. A 128-byte image with the
        // bit clear therefore uses byte 24.
        if (*command == 0x9B && image.size() > 24)
            opcode = (readHost32(image.data(), 4) & 1) == 0 && image.size() > 256 ? image[256]
                                                                                  : image[24];
        if (*command == 0xF9)
            sub = getBits(readHost32(image.data(), 4), 24, 8);
        if (journalTo) {
            // Fields are decoded from the padded image, not from the caller's words.
            fields = mailboxFields(image);
            if (shape.data != nullptr)
                addField(fields, "dataWords", std::uint32_t(shape.dataBytes / 4));
        }
    }
    std::uint32_t result = RESULT_BAD_ARGUMENT;
    std::uint32_t status = 0;
    const char* violation = nullptr;
    // On this refusal the caller's words stay as they were, and the journalled status stays 0.
    if (board != nullptr && caller != nullptr && !markBusy(number)) {
        // Refused before the card sees it: the caller's words stay as they were.
        violation = "busy";
        result = RESULT_BOARD_BUSY;
    } else if (board != nullptr && caller != nullptr) {
        const BusyBoard busy(number);
        // The card takes its time for every command it gets, whatever it answers.
        modelWait(board->timing, WaitKind::Mailbox);
        const auto fault = applyFaults(*board, CallKey{call, command, opcode, sub});
        // With a fault result the handler never runs and nothing is copied back. The status and
        // patches below then land on the caller's own request words.
        if (fault && fault->result) {
            result = *fault->result;
        } else {
            MailboxCall mc{*board, image, shape.data, shape.dataBytes};
            result = runMailbox(mc);
            // Only outWords go back to the caller, even when the handler wrote further into the
            // image.
            std::memcpy(caller, image.data(), std::size_t(shape.outWords) * 4);
            // boardStateChanged is called only when the handler reports that the board changed.
            if (mc.changed)
                boardStateChanged(board);
        }
        if (fault) {
            if (fault->status)
                writeHost32(caller, 0, setBits(readHost32(caller, 0), 16, 16, *fault->status));
            // command is set here, because caller is non-null.
            patchAnswer(caller, std::size_t(shape.outWords) * 4, *command, *fault);
        }
        // The status is read after the patches, so the journal shows what the caller sees.
        status = getBits(readHost32(caller, 0), 16, 16);
    }
    if (journalTo)
        journal(*journalTo,
                {call, number, command, opcode, status, result, fields, violation, begin, steadyMicroseconds()});
    return result;
}

} // namespace

DFCSIM_EXPORT std::uint32_t DFC_InitDiagEnv(void* entries, std::uint32_t capacity) {
    return guarded("DFC_InitDiagEnv", [&]() -> std::uint32_t {
        // Reading the board file again would take the boards from under a call in
        // progress: refused, and journalled as a violation.
        if (anyBoardBusy()) {
            // While any board is busy, the call returns 0 adapters and leaves the caller's entries
            // untouched.
            if (const auto journalTo = journalFile())
                journal(*journalTo, {"DFC_InitDiagEnv", std::nullopt, std::nullopt, std::nullopt, 0, 0, {},
                                     "busy", steadyMicroseconds(), steadyMicroseconds()});
            return 0;
        }
        // Every program run starts here, so this is where the board file is read.
        loadBoards();
        // Counted for the life of the process: the board file, and its rules, are read
        // afresh at every enumeration.
        static std::uint32_t enumerations = 0;
        // n starts as the file's board count, and a count rule can replace it. For example, with 2
        // boards and a rule count of 5, the call answers 5 but fills only 2 entries.
        std::uint32_t n = boardCount();
        if (const auto fault = applyUnboardedFaults(
                unboardedFaults(), CallKey{"DFC_InitDiagEnv", std::nullopt, std::nullopt, std::nullopt}, ++enumerations);
            fault && fault->count)
            n = *fault->count;
        auto* out = static_cast<std::uint8_t*>(entries);
        // Entries are filled up to the least of n, capacity and the real board count. Only bus,
        // device and function are written, and the other bytes keep what the caller had.
        for (std::uint32_t i = 0; out != nullptr && i < n && i < capacity && i < boardCount(); ++i) {
            const Board& b = *boardAt(i);
            std::uint8_t* entry = out + std::size_t(i) * kEntryBytes;
            writeHost32(entry, 32, b.bus);
            writeHost32(entry, 36, b.device);
            entry[40] = std::uint8_t(b.function);
        }
        // The journalled result is the count answered, n.
        if (const auto journalTo = journalFile())
            journal(*journalTo,
                    {"DFC_InitDiagEnv", std::nullopt, std::nullopt, std::nullopt, 0, n, {}, nullptr,
                     steadyMicroseconds(), steadyMicroseconds()});
        return n;
    });
}

DFCSIM_EXPORT std::uint32_t DFC_GetLibVer(char* text) {
    return guarded("DFC_GetLibVer", [&]() -> std::uint32_t {
        if (text == nullptr)
            return RESULT_BAD_ARGUMENT;
        // The copy is 11 bytes including the terminator.
        std::strcpy(text, "dfcsim 1.0"); // the caller offers 25 bytes
        if (const auto journalTo = journalFile())
            journal(*journalTo,
                    {"DFC_GetLibVer", std::nullopt, std::nullopt, std::nullopt, 0, 0, {}, nullptr,
                     steadyMicroseconds(), steadyMicroseconds()});
        return RESULT_OK;
    });
}

DFCSIM_EXPORT std::uint32_t DFC_GetDrvInfo(std::uint32_t board, void* info) {
    return guarded("DFC_GetDrvInfo", [&]() -> std::uint32_t {
        return boardCall("DFC_GetDrvInfo", board, {}, [&](Board& b) -> std::uint32_t {
            auto* out = static_cast<std::uint8_t*>(info);
            if (out == nullptr || out[0] != 4) // only layout version 4 is known
                return RESULT_BAD_ARGUMENT;
            // Everything after the version byte is zeroed, so any field not written below reads as
            // zero.
            std::memset(out + 1, 0, kDriverInfoBytes - 1);
            out[1] = b.driverKind;
            out[7] = b.driverSubKind;
            // At most 125 bytes are copied, from offset 10 through 134, so byte 135 stays zero and
            // the text is always terminated.
            std::memcpy(out + 10, b.driverVersion.data(),
                        std::min<std::size_t>(b.driverVersion.size(), 125));
            writeHost32(out, 136, b.interfaceLevel);
            writeHost32(out, 144, b.features);
            // The board file's driverResult is returned after the block is filled.
            return b.driverResult;
        });
    });
}

DFCSIM_EXPORT std::uint32_t DFC_ReadPciCfg(std::uint32_t board, void* buffer, std::uint32_t offset,
                                           std::uint32_t count) {
    return guarded("DFC_ReadPciCfg", [&]() -> std::uint32_t {
        return boardCall("DFC_ReadPciCfg", board, {{"offset", offset}, {"length", count}},
                         [&](Board& b) -> std::uint32_t {
                             // This checks offset + count ≤ 256 without overflow. Offset 250 with
                             // count 0xFFFFFFF0 would wrap in an addition, but here 6 < count, so
                             // the call is refused.
                             if (buffer == nullptr || offset > 256 || count > 256 - offset)
                                 return RESULT_BAD_ARGUMENT;
                             // Bytes not set below read as zero.
                             std::uint8_t header[256] = {};
                             // These fields are written little-endian whatever the host.
                             writeLe16(header, 0, b.vendorId);
                             writeLe16(header, 2, b.deviceId);
                             header[14] = b.headerType;
                             writeLe16(header, 44, b.subsystemVendorId);
                             writeLe16(header, 46, b.subsystemId);
                             std::memcpy(buffer, header + offset, count);
                             return b.pciResult;
                         });
    });
}

DFCSIM_EXPORT std::uint32_t TavDfcQueryDriverType(std::uint32_t board) {
    return guarded("TavDfcQueryDriverType", [&]() -> std::uint32_t {
        const std::uint32_t kind =
            boardCall("TavDfcQueryDriverType", board, {},
                      [](Board& b) -> std::uint32_t { return b.driverKind; });
        // For an unknown board, boardCall's RESULT_BAD_ARGUMENT becomes 0. A busy or faulted board
        // still returns the refusal or the fault result in place of a kind.
        return boardAt(board) != nullptr ? kind : 0;
    });
}

DFCSIM_EXPORT std::uint32_t DFC_GetLinkInfo(std::uint32_t board, void* info) {
    return guarded("DFC_GetLinkInfo", [&]() -> std::uint32_t {
        return boardCall("DFC_GetLinkInfo", board, {}, [&](Board& b) -> std::uint32_t {
            if (info == nullptr)
                return RESULT_BAD_ARGUMENT;
            auto* out = static_cast<std::uint8_t*>(info);
            std::memset(out, 0, kLinkInfoBytes);
            // Only byte 21 carries data. The rest of the block is zero.
            out[21] = b.linkState;
            return RESULT_OK;
        });
    });
}

DFCSIM_EXPORT std::uint32_t DFC_ConfigLoopback(std::uint32_t board, std::uint32_t enable,
                                               std::uint32_t kind) {
    return guarded("DFC_ConfigLoopback", [&]() -> std::uint32_t {
        return boardCall("DFC_ConfigLoopback", board, {{"enable", enable}, {"kind", kind}},
                         [&](Board& b) -> std::uint32_t {
                             if (enable > 1 || kind != 15)
                                 return RESULT_BAD_ARGUMENT;
                             // The loopback flag is kept in the board's flash state.
                             b.flash.loopback = enable == 1;
                             return RESULT_OK;
                         });
    });
}

DFCSIM_EXPORT std::uint32_t DFC_ResetAdapter(std::uint32_t board, std::uint32_t mode) {
    return guarded("DFC_ResetAdapter", [&]() -> std::uint32_t {
        return boardCall("DFC_ResetAdapter", board, {{"mode", mode}},
                         [&](Board& b) -> std::uint32_t {
                             if (mode != 1 && mode != 3)
                                 return RESULT_BAD_ARGUMENT;
                             // The reset wait always applies. The boot wait is added only when
                             // resetFlash reports that a programmed image now runs.
                             modelWait(b.timing, WaitKind::Reset);
                             if (resetFlash(b)) { // the programmed image now runs
                                 modelWait(b.timing, WaitKind::Boot);
                                 boardStateChanged(&b);
                             }
                             return RESULT_OK;
                         });
    });
}

DFCSIM_EXPORT std::uint32_t DFC_IssueDumpMBox(std::uint32_t board, std::uint32_t type,
                                              std::uint32_t reserved, std::uint32_t region,
                                              std::uint32_t offset, void* buffer,
                                              std::uint32_t* length) {
    return guarded("DFC_IssueDumpMBox", [&]() -> std::uint32_t {
        // The region as the call names it, and the bytes asked for.
        const std::optional<std::uint32_t> asked =
            length != nullptr ? std::optional<std::uint32_t>(*length) : std::nullopt;
        return boardCall(
            "DFC_IssueDumpMBox", board, {{"region", region}, {"offset", offset}, {"length", asked}},
            [&](Board& b) -> std::uint32_t {
                if (type != 2 || reserved != 0 || buffer == nullptr || length == nullptr)
                    return RESULT_BAD_ARGUMENT;
                modelWait(b.timing, WaitKind::Mailbox);
                // The dump call names the factory-address region 32.
                const std::uint32_t actual = region == 32 ? 16 : region;
                std::uint32_t delivered = 0;
                const MailboxReply reply = readRegionBytes(
                    b, actual, offset, *length, static_cast<std::uint8_t*>(buffer), delivered);
                *length = delivered;
                if (reply.status != STATUS_OK)
                    return reply.result != 0 ? reply.result : RESULT_MAILBOX_FAILED;
                return RESULT_OK;
            });
    });
}

DFCSIM_EXPORT std::uint32_t DFC_IssueMboxWithRetry(std::uint32_t board, void* mailbox,
                                                   std::uint32_t inCount, std::uint32_t outCount,
                                                   std::uint32_t, std::uint32_t) {
    return guarded("DFC_IssueMboxWithRetry", [&]() -> std::uint32_t {
        // Counts are in 32-bit words.
        if (inCount == 0 || outCount == 0 || inCount > kMaxMailboxWords ||
            outCount > kMaxMailboxWords)
            mailbox = nullptr;
        // The image is as large as the larger count, so out words beyond the request start as
        // zero. With 4 in and 32 out, words 4 to 31 are zero.
        const std::uint32_t words = std::max<std::uint32_t>(inCount, outCount);
        return mailboxCall("DFC_IssueMboxWithRetry", board, static_cast<std::uint8_t*>(mailbox),
                           {inCount, outCount, words, nullptr, 0});
    });
}

DFCSIM_EXPORT std::uint32_t DFC_IssueMboxWithRetryV2(std::uint32_t board, void* buffer,
                                                     std::uint32_t words, std::uint32_t,
                                                     std::uint32_t) {
    return guarded("DFC_IssueMboxWithRetryV2", [&]() -> std::uint32_t {
        const Board* b = boardAt(board);
        // Only interface-level-4 drivers take the V2 call, and never less than 64 words.
        if (b == nullptr || b->interfaceLevel != 4 || words < 64 || words > kMaxDataWords)
            buffer = nullptr;
        // V2 reads and answers in one buffer of the same word count.
        return mailboxCall("DFC_IssueMboxWithRetryV2", board, static_cast<std::uint8_t*>(buffer),
                           {words, words, words, nullptr, 0});
    });
}

DFCSIM_EXPORT std::uint32_t DFC_IssueMboxWithRetryEx(std::uint32_t board, void* mailbox, void* data,
                                                     std::uint32_t kind, std::uint32_t dataWords,
                                                     std::uint32_t, std::uint32_t, std::uint32_t) {
    return guarded("DFC_IssueMboxWithRetryEx", [&]() -> std::uint32_t {
        // The Ex mailbox is always 32 words. Its data buffer travels beside it, dataWords * 4
        // bytes long.
        if (kind != 5 || data == nullptr || dataWords == 0 || dataWords > kMaxDataWords)
            mailbox = nullptr;
        return mailboxCall(
            "DFC_IssueMboxWithRetryEx", board, static_cast<std::uint8_t*>(mailbox),
            {32, 32, 32, static_cast<std::uint8_t*>(data), std::size_t(dataWords) * 4});
    });
}
