// The per-adapter execution loop and the precondition ladder (see execution.h).
#include "update/execution.h"

#include "adapter/dfc_library.h"
#include "adapter/hba_entry.h"
#include "log/console.h"
#include "log/debug_log.h"
#include "platform/platform.h"
#include "update/history.h"
#include "update/update_adapter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Firmware, or (bootCode) the boot code of a legacy FC adapter.
ComponentOutcome updateComponent(RunContext& run, HbaEntry& e, std::uint32_t component) {
    const auto start = std::chrono::steady_clock::now();
    ComponentOutcome o;
    o.adapter = &e;
    o.component = component;
    o.bootCode = component == PRGext;
    o.installedFamily = o.bootCode ? e.inventoryBcVersion.str() : e.inventoryFwVersion.str();
    o.installedVersion = o.bootCode ? e.bcVersion.str() : e.fwVersion.str();
    if (run.observer.componentStarts)
        run.observer.componentStarts(e, o.bootCode);
    debugPrint(o.bootCode ? "\n[Executing boot code download]\n" : "\n[Executing firmware download]\n");
    if (!o.bootCode && e.adapterInRebootState != 0) {
        // An adapter that waits for a reboot is left alone; the run still asks for one.
        // Its boot code (a legacy card's) is still attempted.
        o.rebootNeeded = true;
        o.result = ResultCode::RebootPending;
        debugPrint("Adapter skipped failed. Adapter is in a reboot required state = %d\n\n", codeNumber(o.result));
    } else {
        o.decided = true;
        Verification verification;
        o.result =
            updateAdapter(run, e, component, &o.rebootNeeded, &o.payloadPath, &o.flashIncomplete, &verification);
        o.unverified = verification.unverified;
        o.heldAfterDownload = verification.held;
        o.sentInDownload = verification.sent;
    }
    (o.bootCode ? e.bcDownloadStatus : e.fwDownloadStatus) = static_cast<std::uint32_t>(codeNumber(o.result));
    o.packagedFamily = e.packagedFamilyId.str();
    o.packagedVersion = o.bootCode ? e.packagedBcVersion.str() : e.packagedFwVersion.str();
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

// The soft VPD folder (ending in its separator), where the history lives; empty when
// the system names none.
std::string historyFolder(const RunContext& run) {
    const std::string file = run.softVpd.primaryPath.str();
    const std::size_t cut = file.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

// Records each download attempt of the adapter in the update history. A history that
// cannot be written is said once on standard error; the run goes on.
void recordHistory(const RunContext& run, const std::vector<ComponentOutcome>& outcomes, bool& historyFailed) {
    const std::string folder = historyFolder(run);
    if (folder.empty())
        return;
    for (const ComponentOutcome& o : outcomes) {
        if (o.payloadPath.empty())
            continue;
        const std::string why = appendHistory(folder, o, std::chrono::system_clock::now());
        if (!why.empty() && !historyFailed) {
            historyFailed = true;
            sayOnStandardError("the update history could not be written (%s); the update goes on", why.c_str());
        }
    }
}

// The serial loop's work on one adapter: firmware, then a legacy card's boot code.
AdapterOutcome updateOneAdapter(RunContext& run, HbaEntry& e) {
    AdapterOutcome outcomes;
    outcomes.push_back(updateComponent(run, e, firmwareComponentOf(e)));
    if (isLegacyEntry(e))
        outcomes.push_back(updateComponent(run, e, PRGext));
    return outcomes;
}

// An adapter a stop request left untouched.
void noteUntouched(RunOutcome& outcome, const HbaEntry& e) {
    if (outcome.untouched++ == 0)
        debugPrint("\n[Stop requested]\n");
    debugPrint("Adapter %lu not updated: stop requested\n", static_cast<unsigned long>(e.adapterNumber) + 1);
}

// A finished adapter: the reboot it asks for, its history, its outcomes to the run and
// the sink.
void finishAdapter(const RunContext& run, RunOutcome& outcome, AdapterOutcome outcomes, bool& historyFailed,
                   const AdapterOutcomeSink& sink) {
    for (const ComponentOutcome& o : outcomes)
        outcome.rebootRequired = outcome.rebootRequired || o.rebootNeeded;
    recordHistory(run, outcomes, historyFailed);
    outcome.updated.push_back(std::move(outcomes));
    if (sink)
        sink(outcome.updated.back());
}

// While cards are updated at once, the program's own work runs one thread at a time:
// a worker holds the work lock except while it waits for a card (a library call, a
// sleep between steps), so that nothing the run shares (the soft VPD list, the logs,
// the adapter list, the display) is ever touched by two threads. The gate puts
// functions that let the lock go meanwhile in place of the library table's and the
// run's sleep for its lifetime.
std::mutex* g_workLock = nullptr;
DfcLibrary g_library;
void (*g_sleep)(unsigned) = nullptr;

// Lets the work lock go for its lifetime; the calling thread holds it.
class WorkLockAside {
  public:
    WorkLockAside() { g_workLock->unlock(); }
    ~WorkLockAside() { g_workLock->lock(); }
    WorkLockAside(const WorkLockAside&) = delete;
    WorkLockAside& operator=(const WorkLockAside&) = delete;
};

template <auto Slot, typename F> struct GatedCall;
template <auto Slot, typename... A> struct GatedCall<Slot, std::uint32_t (*)(A...)> {
    static std::uint32_t call(A... args) {
        const WorkLockAside aside;
        return (g_library.*Slot)(args...);
    }
};

void gatedSleep(unsigned milliseconds) {
    const WorkLockAside aside;
    g_sleep(milliseconds);
}

class LibraryGate {
  public:
    LibraryGate(std::mutex& work, RunContext& run) : run_(run) {
        g_workLock = &work;
        g_library = dfc;
        g_sleep = run.devices.sleep;
#define WM_GATE(fn)                                                                                \
    if (dfc.fn != nullptr)                                                                         \
        dfc.fn = &GatedCall<&DfcLibrary::fn, fn##_t>::call;
        WM_GATE(DFC_InitDiagEnv)
        WM_GATE(DFC_GetLibVer)
        WM_GATE(DFC_GetDrvInfo)
        WM_GATE(DFC_ReadPciCfg)
        WM_GATE(TavDfcQueryDriverType)
        WM_GATE(DFC_GetLinkInfo)
        WM_GATE(DFC_ConfigLoopback)
        WM_GATE(DFC_ResetAdapter)
        WM_GATE(DFC_IssueDumpMBox)
        WM_GATE(DFC_IssueMboxWithRetry)
        WM_GATE(DFC_IssueMboxWithRetryV2)
        WM_GATE(DFC_IssueMboxWithRetryEx)
#undef WM_GATE
        if (g_sleep != nullptr)
            run.devices.sleep = gatedSleep;
    }
    ~LibraryGate() {
        dfc = g_library;
        run_.devices.sleep = g_sleep;
        g_workLock = nullptr;
    }
    LibraryGate(const LibraryGate&) = delete;
    LibraryGate& operator=(const LibraryGate&) = delete;

  private:
    RunContext& run_;
};

// One selected adapter of a parallel run: what its update gave, kept until every
// adapter before it in the list is handed on.
struct PortWork {
    HbaEntry* entry = nullptr;
    AdapterOutcome outcomes;
    std::string debugText; // its debug-log lines
    bool done = false;
    bool untouched = false; // a stop request came before its card started
};

// The selected adapters grouped by card: each card its ports' places in `ports`, in
// list order; the cards in the order of their first port.
std::vector<std::vector<std::size_t>> cardsOf(const std::vector<PortWork>& ports) {
    std::vector<std::vector<std::size_t>> cards;
    std::vector<std::uint32_t> groups;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::uint32_t group = ports[i].entry->groupNumber;
        const auto known = std::find(groups.begin(), groups.end(), group);
        // An adapter never grouped is a card of its own.
        if (group == HBA_GROUP_NONE || known == groups.end()) {
            groups.push_back(group);
            cards.push_back({i});
        } else {
            cards[std::size_t(known - groups.begin())].push_back(i);
        }
    }
    return cards;
}

// Updates up to run.options.parallel cards at once, each card's ports one after the
// other in list order on one worker, and hands the adapters on in list order exactly as
// the serial loop does.
void runCardsAtOnce(RunContext& run, RunOutcome& outcome, const AdapterOutcomeSink& sink) {
    std::vector<PortWork> ports;
    for (HbaEntry& e : run.adapters)
        if (isSelected(e, run.options))
            ports.push_back(PortWork{&e, {}, {}, false, false});
    const std::vector<std::vector<std::size_t>> cards = cardsOf(ports);

    std::mutex work;
    std::condition_variable portDone;
    std::unique_lock<std::mutex> held(work);
    const LibraryGate gate(work, run);
    std::size_t nextCard = 0;
    // What ended a worker early (memory that could not be had): the run stops taking
    // cards and it travels on from the run's own thread, as from the serial loop.
    std::exception_ptr failure;
    const auto worker = [&] {
        const std::unique_lock<std::mutex> lock(work);
        try {
            while (nextCard < cards.size() && !failure) {
                // A stop request starts no further card; the cards in progress finish.
                if (platform::stopRequested()) {
                    for (; nextCard < cards.size(); ++nextCard)
                        for (const std::size_t p : cards[nextCard])
                            ports[p].untouched = ports[p].done = true;
                    portDone.notify_all();
                    break;
                }
                for (const std::size_t p : cards[nextCard++]) {
                    {
                        const DebugLogDivert divert(&ports[p].debugText);
                        ports[p].outcomes = updateOneAdapter(run, *ports[p].entry);
                    }
                    if (run.observer.adapterEnds)
                        run.observer.adapterEnds(*ports[p].entry);
                    ports[p].done = true;
                    portDone.notify_all();
                }
            }
        } catch (...) {
            failure = std::current_exception();
            portDone.notify_all();
        }
    };
    std::vector<std::thread> workers;
    const std::size_t count = std::min<std::size_t>(run.options.parallel, cards.size());
    for (std::size_t i = 0; i < count; ++i) {
        try {
            workers.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // the host has no further thread to give: the workers started do the cards
        }
    }
    if (workers.empty()) {
        // Not even one: this thread updates the cards, one after the other, as a worker.
        held.unlock();
        worker();
        held.lock();
    }
    bool historyFailed = false;
    try {
        for (PortWork& port : ports) {
            portDone.wait(held, [&port, &failure] { return port.done || failure; });
            if (failure)
                break;
            if (port.untouched) {
                noteUntouched(outcome, *port.entry);
                continue;
            }
            writeDebugText(port.debugText);
            port.debugText.clear();
            finishAdapter(run, outcome, std::move(port.outcomes), historyFailed, sink);
        }
    } catch (...) {
        // The workers finish the cards in progress and take no further one.
        failure = std::current_exception();
    }
    held.unlock();
    for (std::thread& t : workers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

bool isSelected(const HbaEntry& entry, const RunOptions& options) {
    if (entry.supported != 1)
        return false;
    return options.wwn.empty() || entry.wwpn.view() == options.wwn.view();
}

std::vector<const HbaEntry*> selectedAdapters(const RunContext& run) {
    std::vector<const HbaEntry*> selected;
    for (const HbaEntry& e : run.adapters)
        if (isSelected(e, run.options))
            selected.push_back(&e);
    return selected;
}

void runExecution(RunContext& run, RunOutcome& outcome, const AdapterOutcomeSink& sink) {
    if (run.options.parallel > 1) {
        runCardsAtOnce(run, outcome, sink);
        return;
    }
    bool historyFailed = false;
    for (HbaEntry& e : run.adapters) {
        if (!isSelected(e, run.options))
            continue;
        if (platform::stopRequested()) {
            noteUntouched(outcome, e);
            continue;
        }
        finishAdapter(run, outcome, updateOneAdapter(run, e), historyFailed, sink);
    }
}

ResultCode preconditionStatus(const RunTally& tally, bool haveAdapters, bool execution) {
    if (!haveAdapters)
        return ResultCode::NoAdapters;
    if (tally.configFilesRead == 0)
        return ResultCode::NoConfigFiles;
    if (tally.configEntriesValid == 0)
        return ResultCode::NoConfigEntries;
    if (execution && tally.payloadFilesFound == 0)
        return ResultCode::NoPayloadFiles;
    if (execution && tally.payloadEntriesValid == 0)
        return ResultCode::NoPayloadEntries;
    if (tally.adaptersSupported == 0)
        return ResultCode::NoSupportedAdapters;
    return ResultCode::Success;
}
