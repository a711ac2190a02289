// Owns what a run says on standard error besides its documents: the progress display
// when standard error is a terminal (wired to the run's update observer), the line of
// each component that failed, and the closing line of a run that ends with a nonzero
// status. Nothing of the display is drawn when standard error is no terminal, so logs
// and pipes get the reason lines alone.
#pragma once

#include "report/progress_display.h"
#include "run/run_context.h"
#include "run/run_outcome.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

class RunFeedback {
  public:
    // Starts the display when standard error is a terminal.
    explicit RunFeedback(RunContext& run);
    ~RunFeedback();
    RunFeedback(const RunFeedback&) = delete;
    RunFeedback& operator=(const RunFeedback&) = delete;

    void discovering();
    void discovered(const RunOutcome& outcome);
    void readingPackage();
    // An inventory's plan, for the display's table.
    void planned(const RunOutcome& outcome);
    // The update starts: a line for each component its plan says cannot be updated,
    // before anything is sent to a card.
    void updating(const RunOutcome& outcome);
    // A finished adapter: the display's lines, and a line for each failed component,
    // told by the run's plan.
    void adapterFinished(const AdapterOutcome& outcomes, const RunPlan& plan);
    // The run ends with `status`: the display's table, then the closing line when the
    // status is not 0 (a generic one when nothing said during the run tells why).
    void finish(int status, const RunOutcome& outcome);

  private:
    // The display of the card this worker thread updates, made at its first use; null
    // on the run's own thread (one card after the other).
    ProgressDisplay* cardDisplay();
    // The status lines of the cards in progress, one below the other.
    void drawCards();
    // The adapter's place (from 1) among the selected.
    std::size_t placeOf(const HbaEntry& adapter) const;

    RunContext& run_;
    std::unique_ptr<ProgressDisplay> display_;
    int columns_ = 80;
    std::thread::id runThread_ = std::this_thread::get_id();
    std::vector<const HbaEntry*> selected_;
    // Cards updated at once: a display and a status line per worker thread. The
    // workers call in one at a time (the update's work lock).
    struct CardLine {
        std::thread::id thread;
        std::string line;
        std::unique_ptr<ProgressDisplay> display;
    };
    std::vector<CardLine> cards_;
    bool cardsShown_ = false;
};
