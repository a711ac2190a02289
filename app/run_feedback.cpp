// The run's lines on standard error and its progress display (see run_feedback.h).
#include "app/run_feedback.h"

#include "adapter/adapter_environment.h"
#include "adapter/dfc_library.h"
#include "log/console.h"
#include "platform/platform.h"
#include "common/result_codes.h"
#include "report/run_reasons.h"
#include "update/plan_execution.h"

#include <algorithm>

// When standard error is no terminal this returns at once, so display_ stays null, the run's
// observer is left as it was, and every later method that tests display_ only writes its reason
// lines.
RunFeedback::RunFeedback(RunContext& run) : run_(run) {
    const platform::TerminalInfo terminal = platform::standardErrorTerminal();
    if (!terminal.isTerminal)
        return;
    enableStatusLine(true);
    // Kept so that card displays, made later on worker threads, get the same width as the run's
    // own display.
    columns_ = terminal.columns;
    ProgressOutput output;
    // While cards are updated at once, their lines take the place of the run's own.
    output.status = [this](const std::string& text) {
        if (!cardsShown_)
            showStatusLine(text);
    };
    output.line = writeStandardErrorLine;
    display_ = std::make_unique<ProgressDisplay>(std::move(output), terminal.columns);
    ProgressDisplay* display = display_.get();
    // On a worker thread the card's own display also gets the adapter's place among selected_
    // (from 1). On the run's thread the shared display is used without a place.
    run.observer.componentStarts = [this, display](const HbaEntry& adapter, bool bootCode) {
        if (ProgressDisplay* card = cardDisplay())
            card->componentStarts(adapter, bootCode, placeOf(adapter));
        else
            display->componentStarts(adapter, bootCode);
    };
    // A stop request is acknowledged on the status line at the next step or chunk of
    // the adapter in progress, which it lets finish.
    run.observer.stepText = [this, display](const char* text) {
        // Null here means the run's own thread, whose steps go to the shared display.
        ProgressDisplay* shown = cardDisplay();
        if (shown == nullptr)
            shown = display;
        if (platform::stopRequested())
            shown->stopping();
        shown->step(text);
    };
    run.observer.progress = [this, display](std::uint32_t percent, std::uint64_t done, std::uint64_t total) {
        ProgressDisplay* shown = cardDisplay();
        if (shown == nullptr)
            shown = display;
        if (platform::stopRequested())
            shown->stopping();
        shown->progress(percent, done, total);
    };
    // Only card displays hear of an adapter's end here; the shared display learns of it through
    // adapterFinished.
    run.observer.adapterEnds = [this](const HbaEntry&) {
        if (ProgressDisplay* card = cardDisplay())
            card->adapterEnds();
    };
}

// A worker's first call adds its CardLine. Later calls from the same thread find it by thread id.
ProgressDisplay* RunFeedback::cardDisplay() {
    const std::thread::id self = std::this_thread::get_id();
    if (self == runThread_)
        return nullptr;
    for (CardLine& card : cards_)
        if (card.thread == self)
            return card.display.get();
    const std::size_t slot = cards_.size();
    ProgressOutput output;
    // The callback keeps the slot index rather than a pointer, because push_back may move the
    // CardLine elements; the index stays valid while cards_ only grows.
    output.status = [this, slot](const std::string& text) {
        cards_[slot].line = text;
        drawCards();
    };
    cards_.push_back(CardLine{self, {}, std::make_unique<ProgressDisplay>(std::move(output), columns_)});
    // The card display is told the selected count, so selected_ must already be set by updating()
    // before a worker first calls in.
    cards_.back().display->updating(selected_.size());
    return cards_.back().display.get();
}

// Cards whose line is still empty get no row. Setting cardsShown_ makes the run's own status
// callback stop drawing until finish clears it.
void RunFeedback::drawCards() {
    std::vector<std::string> lines;
    for (const CardLine& card : cards_)
        if (!card.line.empty())
            lines.push_back(card.line);
    cardsShown_ = true;
    showStatusLines(lines);
}

// Addresses are compared, so the entry must be the very HbaEntry object stored in selected_, not a
// copy. With selected_ {A, B, C}, B gives 2 and an adapter not among them gives 0.
std::size_t RunFeedback::placeOf(const HbaEntry& adapter) const {
    for (std::size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i] == &adapter)
            return i + 1;
    return 0;
}

RunFeedback::~RunFeedback() {
    if (!display_)
        return;
    // Clearing the observer drops the callbacks that hold this and the raw display pointer before
    // display_ and cards_ are destroyed after this body.
    run_.observer = UpdateObserver{};
    enableStatusLine(false);
}

void RunFeedback::discovering() {
    if (display_)
        display_->discovering();
}

void RunFeedback::discovered(const RunOutcome& outcome) {
    if (!display_)
        return;
    std::vector<std::string> unsupported;
    // Any adapter whose supported is not 1 counts as unsupported here and is listed by model name.
    for (const HbaEntry& e : run_.adapters)
        if (e.supported != 1)
            unsupported.push_back(e.model.str());
    display_->discovered(run_.adapters.size(), run_.tally.adaptersSupported, outcome.selected.size(), unsupported);
}

void RunFeedback::readingPackage() {
    if (display_)
        display_->readingPackage();
}

void RunFeedback::planned(const RunOutcome& outcome) {
    if (!display_)
        return;
    std::vector<std::pair<const HbaEntry*, std::string>> unsupported;
    for (const HbaEntry& e : run_.adapters)
        if (e.supported != 1 && (run_.options.wwn.empty() || e.wwpn.view() == run_.options.wwn.view()))
            unsupported.emplace_back(&e, unsupportedReason(e));
    display_->planned(outcome.plan, unsupported);
}

void RunFeedback::updating(const RunOutcome& outcome) {
    // These lines are written whether or not there is a display.
    for (const ComponentPlan& plan : outcome.plan) {
        const std::string line = planProblemLine(plan);
        if (!line.empty())
            sayOnStandardError("%s", line.c_str());
    }
    // Stored before the display hears of the update, so placeOf can answer from here on.
    selected_ = outcome.selected;
    if (display_)
        display_->updating(outcome.selected.size());
}

void RunFeedback::adapterFinished(const AdapterOutcome& outcomes, const RunPlan& plan) {
    if (display_) {
        // Outcomes of a card another thread updated: the line names its place.
        if (!cards_.empty() && !outcomes.empty() && outcomes.front().adapter != nullptr)
            display_->placeAdapter(*outcomes.front().adapter, placeOf(*outcomes.front().adapter));
        display_->adapterFinished(outcomes);
        if (platform::stopRequested())
            display_->stopping();
    }
    // Each outcome can give two lines, a failure reason and an unverified reason, both written
    // even without a display.
    for (const ComponentOutcome& o : outcomes) {
        const std::string reason = componentFailureReason(o, findComponentPlan(plan, o.adapter, o.bootCode));
        if (!reason.empty())
            sayOnStandardError("%s", reason.c_str());
        const std::string unverified = componentUnverifiedReason(o);
        if (!unverified.empty())
            sayOnStandardError("%s", unverified.c_str());
    }
}

void RunFeedback::finish(int status, const RunOutcome& outcome) {
    // The card rows are removed and cardsShown_ is cleared, so status text reaches the status line
    // again before the closing table.
    if (cardsShown_) {
        showStatusLines({});
        cardsShown_ = false;
    }
    if (display_) {
        const RunOptions& options = run_.options;
        std::string documents;
        // The output file counts only when its OUTPUT_TO_FILE bit is set. For example, output off
        // with "a.json" and "d.log" gives "a.json, d.log".
        for (const std::string& name : {(options.outputTargets & OUTPUT_TO_FILE) != 0 ? options.outputFile.str()
                                                                                     : std::string(),
                                       options.jsonFile.str(), options.debugFile.str()})
            if (!name.empty())
                documents += (documents.empty() ? "" : ", ") + name;
        // An inventory tells of a reboot that earlier updates wait for.
        const bool pending = std::any_of(outcome.plan.begin(), outcome.plan.end(), [](const ComponentPlan& p) {
            return p.action == PlanAction::PendingReboot;
        });
        // With an execution the outcome's own reboot flag is used; otherwise the inventory's
        // pending reboots are used.
        display_->finish(outcome.execution ? outcome.rebootRequired : pending, documents);
    }
    if (status == 0)
        return;
    RunEndFacts facts;
    facts.argumentProblem = run_.argumentProblem;
    facts.pathProblem = run_.pathProblem;
    facts.libraryProblem = dfcLoadProblem();
    facts.libraryProblemSaid = dfcLoadProblemSaid();
    facts.adapterMessage = adapterEnv.message;
    facts.configFolderExists = platform::fileExists(run_.paths.configDir.str());
    facts.payloadFolderExists = platform::fileExists(run_.paths.payloadDir.str());
    facts.selected = outcome.selected;
    facts.selectionMissed = outcome.selectionMissed;
    facts.imageFileExists = platform::fileExists(run_.options.imageFile.str());
    // Set to true when the file is missing, so a missing file is told only through
    // imageFileExists.
    facts.imageFileIsOrdinary = !facts.imageFileExists || platform::isRegularFile(run_.options.imageFile.str());
    const std::string reason = runEndReason(run_, status, facts);
    // A specific reason is the closing line, and the generic one below is then left out.
    if (!reason.empty()) {
        sayOnStandardError("%s", reason.c_str());
        return;
    }
    // Every nonzero status gets a line: when nothing said during the run tells why,
    // the status's own message does. (The output files' 13 and 14 are said where they
    // happen, the document that could not be written whole only when it is closed.)
    if (standardErrorLinesSaid() == 0 && status != codeNumber(ResultCode::DebugFileFailed) &&
        status != codeNumber(ResultCode::OutputFileFailed)) {
        char message[256];
        // Execution and inventory each have their own messages for a status.
        messageForCode(run_.options.mode == Execution ? MESSAGE_KIND_EXECUTION : MESSAGE_KIND_INVENTORY, status,
                       message, sizeof message);
        sayOnStandardError("the run ended with status %d (%s); the debug log written with -g tells more", status,
                           message);
    }
}
