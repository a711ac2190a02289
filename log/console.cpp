// The program's own lines on standard error and the status line (see console.h).
#include "log/console.h"

#include "common/text.h"

#include <cstdarg>
#include <cstdio>

namespace {

bool g_statusEnabled = false;
std::vector<std::string> g_status; // the status lines as shown now; none when none is
unsigned g_said = 0;

// Back to the line's start and clear it (ECMA-48 "erase in line").
constexpr const char* kClearLine = "\r\033[K";
// Up one line ("cursor up"), then the same.
constexpr const char* kClearLineAbove = "\033[A\r\033[K";

// The bytes that clear the status lines shown now, leaving the cursor where the first
// one began.
std::string clearStatus() {
    std::string bytes = kClearLine;
    for (std::size_t i = 1; i < g_status.size(); ++i)
        bytes += kClearLineAbove;
    return bytes;
}

std::string statusText() {
    std::string text;
    for (std::size_t i = 0; i < g_status.size(); ++i)
        text += (i == 0 ? "" : "\n") + g_status[i];
    return text;
}

void put(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void writeStandardErrorLine(const std::string& text) {
    // One write, so that a reader of a pipe never sees the line in pieces.
    if (g_status.empty())
        put(text + "\n");
    else
        put(clearStatus() + text + "\n" + statusText());
}

void sayOnStandardError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = "winmarlo: " + formatTextList(format, args);
    va_end(args);
    ++g_said;
    writeStandardErrorLine(text);
}

unsigned standardErrorLinesSaid() { return g_said; }

void enableStatusLine(bool enabled) {
    if (!enabled)
        showStatusLine("");
    g_statusEnabled = enabled;
}

void showStatusLine(const std::string& text) {
    if (text.empty())
        showStatusLines({});
    else
        showStatusLines({text});
}

void showStatusLines(const std::vector<std::string>& lines) {
    if (!g_statusEnabled || (lines.empty() && g_status.empty()))
        return;
    const std::string clear = g_status.empty() ? kClearLine : clearStatus();
    g_status = lines;
    put(clear + statusText());
}
