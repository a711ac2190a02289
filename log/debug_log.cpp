// The debug file and the notice stream (see debug_log.h).
#include "log/debug_log.h"

#include "log/console.h"
#include "common/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

namespace {
// Null means debug text goes nowhere; DebugLogAside and opening code also set this directly
// through debugFileSlot, without touching the recorded failure.
std::FILE* g_debugFile = nullptr;
std::string g_debugName;
std::string g_debugFailure; // why the debug file stopped taking text, or empty
bool g_noticesToStandardError = false;
// Where this thread's debug text goes instead of the file; null: the file.
thread_local std::string* t_divert = nullptr;

// Only the first failure is kept and said on standard error; later failures keep that reason and
// say nothing. An errno of zero, which a failed write or flush may leave, becomes "write error".
void noteDebugFailure(int error) {
    if (!g_debugFailure.empty())
        return;
    g_debugFailure = error != 0 ? std::strerror(error) : "write error";
    sayOnStandardError("cannot write the debug log %s (%s); it is incomplete", g_debugName.c_str(),
                       g_debugFailure.c_str());
}
} // namespace

void debugPrint(const char* format, ...) {
    // Diverted text is kept only while the file would take it, so a buffer later passed to
    // writeDebugText holds nothing the file would have dropped. This path returns before standard
    // output is flushed.
    if (t_divert != nullptr) {
        if (g_debugFile != nullptr && g_debugFailure.empty()) {
            va_list args;
            va_start(args, format);
            *t_divert += formatTextList(format, args);
            va_end(args);
        }
        return;
    }
    if (g_debugFile != nullptr && g_debugFailure.empty()) {
        va_list args;
        va_start(args, format);
        // Cleared so that an errno left by some earlier call is not reported as the cause of this
        // write's failure.
        errno = 0;
        const int written = std::vfprintf(g_debugFile, format, args);
        va_end(args);
        // A failed flush counts as a failure too: the text may still sit unwritten in the stream's
        // buffer.
        if (written < 0 || std::fflush(g_debugFile) != 0)
            noteDebugFailure(errno);
    }
    std::fflush(stdout);
}

// The outer divert is saved and put back by the destructor, so diverts nest; they must end in
// reverse order on the thread that began them.
DebugLogDivert::DebugLogDivert(std::string* buffer) : outer_(t_divert) { t_divert = buffer; }

DebugLogDivert::~DebugLogDivert() { t_divert = outer_; }

void writeDebugText(const std::string& text) {
    // Empty text is skipped. Passing it as "%s" keeps any percent sign in it literal, and a divert
    // active on this thread takes it again instead of the file.
    if (!text.empty())
        debugPrint("%s", text.c_str());
}

std::FILE* debugFile() { return g_debugFile; }

std::FILE*& debugFileSlot() { return g_debugFile; }

// Any handle already attached is replaced, not closed; clearing the failure lets the new file take
// text.
void attachDebugFile(std::FILE* file) {
    g_debugFile = file;
    g_debugFailure.clear();
}

void nameDebugFile(const char* name) { g_debugName = name; }

// A failed close is reported like a failed write. The swap returns the reason and leaves it empty,
// so the next attached file starts with no failure.
std::string closeDebugFile() {
    if (g_debugFile != nullptr) {
        errno = 0;
        if (std::fclose(g_debugFile) != 0)
            noteDebugFailure(errno);
        g_debugFile = nullptr;
    }
    std::string failure;
    failure.swap(g_debugFailure);
    return failure;
}

void sendNoticesToStandardError(bool toStandardError) { g_noticesToStandardError = toStandardError; }

std::FILE* noticeStream() { return g_noticesToStandardError ? stderr : stdout; }

void displayTime() {
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    // A time of -1 means the clock is unavailable, and localtime may return null; the range checks
    // keep the weekday and month lookups inside their tables.
    const std::tm* parts = now == static_cast<std::time_t>(-1) ? nullptr : std::localtime(&now);
    if (parts == nullptr || parts->tm_wday < 0 || parts->tm_wday > 6 || parts->tm_mon < 0 ||
        parts->tm_mon > 11) {
        debugPrint("Current time is not available");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", weekdays[parts->tm_wday],
                  months[parts->tm_mon], parts->tm_mday, parts->tm_hour, parts->tm_min,
                  parts->tm_sec, 1900 + parts->tm_year);
    debugPrint("%s", text);
}
