// The headless console backend: the same cell memory, no terminal, and keys
// from a script of strokes. A stroke (one key, or a burst typed together)
// reaches the keyboard buffer only when the program waits for a key, so
// emptying the buffer drops exactly what had arrived, as on a real keyboard
// whose user types after looking at the screen.
//
// A paste (addPaste) is a stroke too: the text a terminal sends between the
// markers of bracketed paste mode, which reaches the program as pasted keys.
//
// Script notation (parseKeyScript): each plain character is one stroke;
// {Enter} {Esc} {Tab} {Bksp} {Up} {Down} {Left} {Right} {Home} {End} {PgUp}
// {PgDn} {Ins} {Del} {F1}..{F10} {Alt-C} {Ctrl-A} and {#nnn} (a raw code) are
// one stroke each; [ ... ] makes everything inside one burst; {{ and [[ stand
// for the characters themselves.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/console.h"

using KeyStroke = std::vector<uint8_t>;
std::vector<KeyStroke> parseKeyScript(std::string_view script);

// Thrown by the headless backend when the program waits for a key that the
// script does not hold; the test harness catches it. Program code never does.
struct HeadlessScriptEnded {};

class HeadlessBackend : public ConsoleBackend {
public:
    explicit HeadlessBackend(std::vector<KeyStroke> strokes = {});
    void addStrokes(std::vector<KeyStroke> strokes);
    // A paste of `text` (UTF-8, line ends and all) as the next stroke.
    void addPaste(std::string_view text);
    size_t strokesLeft() const { return pending_.size(); }

    void present(bool force) override { ++presents; }
    void collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted, bool wait) override;
    void discardInput(std::deque<uint8_t>&) override {}
    void bell() override { ++bells; }
    void sleepMs(int ms) override { sleptMs += ms; }
    void suspend() override { ++suspends; }
    void resume() override {}
    void shutdown() override { ++shutdowns; }
    // Starts nothing: records what was asked and the screen at that moment,
    // and gives `runResult`.
    int runInForeground(const std::string& program, const std::vector<std::string>& args) override;

    int presents = 0;
    int bells = 0;
    int suspends = 0;
    int shutdowns = 0;
    long long sleptMs = 0;
    int waits = 0;  // how often the program waited for a key

    // The programs run, the last one's name and parameters, and the cell
    // memory and cursor it would have started on.
    int runResult = 0;
    int runs = 0;
    std::string ranProgram;
    std::vector<std::string> ranArgs;
    std::vector<Cell> screenAtRun;
    bool cursorShownAtRun = false;
    int cursorRowAtRun = 0;
    int cursorColumnAtRun = 0;

private:
    struct Stroke {
        KeyStroke keys;
        bool pasted;
    };
    std::deque<Stroke> pending_;
};

// Installs a fresh headless backend with the script and returns it (owned by
// the console).
HeadlessBackend* useHeadlessConsole(std::string_view script = "");
