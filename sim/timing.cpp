// The timing model (see timing.h): latencies from the board file, waits on the host's
// clock, and the totals written out when the library goes away.
#include "sim/timing.h"

#include "sim/call_lock.h"
#include "sim/host.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace dfcsim {

namespace {

// The report's name of each kind, in WaitKind order.
constexpr std::array<const char*, kWaitKinds> kReportNames{"mailbox", "erase", "chunk",
                                                           "objectPiece", "reset", "boot"};

// What the model waited, by kind, for the life of the process; written to the report
// file by the destructor, which runs when the process ends or the library is unloaded.
struct Totals {
    std::array<std::uint64_t, kWaitKinds> us{};
    std::vector<std::uint64_t> boardUs; // by board number
    bool enabled = true;
    std::string reportPath;

    ~Totals() {
        if (reportPath.empty())
            return;
        std::FILE* out = std::fopen(reportPath.c_str(), "w");
        if (out == nullptr)
            return;
        std::uint64_t total = 0;
        for (const std::uint64_t u : us)
            total += u;
        std::fprintf(out, "total %llu\n", static_cast<unsigned long long>(total));
        for (std::size_t k = 0; k < kWaitKinds; ++k)
            std::fprintf(out, "%s %llu\n", kReportNames[k], static_cast<unsigned long long>(us[k]));
        for (std::size_t b = 0; b < boardUs.size(); ++b)
            std::fprintf(out, "board%zu %llu\n", b, static_cast<unsigned long long>(boardUs[b]));
        std::fclose(out);
    }
};

Totals g_totals;
// Time this thread slept beyond what was asked: taken off its next wait, so that the
// host's wake-up delays do not add up over thousands of short waits. Per thread, as
// each thread waits for its own card.
thread_local std::chrono::steady_clock::duration t_overslept{};

} // namespace

void configureTiming() {
    const std::optional<std::string> mode = hostEnv("DFCSIM_TIMING");
    g_totals.enabled = !(mode && *mode == "off");
    g_totals.reportPath = hostEnv("DFCSIM_TIMING_REPORT").value_or("");
}

void modelWait(const Timing& timing, WaitKind kind) {
    const std::uint64_t us = timing.us[std::size_t(kind)];
    if (!g_totals.enabled || us == 0)
        return;
    g_totals.us[std::size_t(kind)] += us;
    if (g_totals.boardUs.size() <= timing.board)
        g_totals.boardUs.resize(std::size_t(timing.board) + 1);
    g_totals.boardUs[timing.board] += us;
    using namespace std::chrono;
    const auto asked = duration_cast<steady_clock::duration>(microseconds(us));
    if (t_overslept >= asked) {
        t_overslept -= asked;
        return;
    }
    const auto wanted = asked - t_overslept;
    const auto start = steady_clock::now();
    // The lock goes while the card works, so that other boards' calls go on.
    sleepOutsideLock(std::uint64_t(duration_cast<microseconds>(wanted).count()));
    const auto slept = steady_clock::now() - start;
    t_overslept = slept > wanted ? slept - wanted : steady_clock::duration::zero();
}

} // namespace dfcsim
