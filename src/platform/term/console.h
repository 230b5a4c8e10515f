// The host console: the program's own 25 x 80 cell memory, the hardware
// cursor, and the keyboard buffer, in front of a backend that shows the cells
// and delivers keys (the ncursesw terminal, or the headless script in tests).
//
// Only the screen layer (src/screen) writes cellMemory and the cursor; every
// other part of the program draws through it. The backend never writes them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kScreenCells = kScreenRows * kScreenColumns;

// One screen cell: a code page 437 character and a PC attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
    uint8_t ch;
    uint8_t attr;
};

// DO NOT WRITE TO ANY OF THESE FROM OUTSIDE src/screen.
extern Cell cellMemory[kScreenCells];
extern int hardwareCursorRow;     // 1-based
extern int hardwareCursorColumn;  // 1-based
extern bool hardwareCursorVisible;

// What a backend does for the console. Keys are delivered as DOS key codes
// (a key without a character as 0 and its scan code, pushed together).
class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;
    // Show the cell memory and the cursor. `force` repaints every cell.
    virtual void present(bool force) = 0;
    // Append keys that have arrived to `buffer`, and the characters of a
    // paste (bracketed paste mode) to `pasted`. With `wait`, block until at
    // least one has been appended to either.
    virtual void collectKeys(std::deque<uint8_t>& buffer, std::deque<uint8_t>& pasted, bool wait) = 0;
    // Drop the typed input the terminal holds that has not been decoded yet;
    // the characters of a paste in it are appended to `pasted`.
    virtual void discardInput(std::deque<uint8_t>& pasted) = 0;
    virtual void bell() = 0;
    virtual void sleepMs(int ms) = 0;
    // Hand the terminal back to the user for a child program, and take it
    // again afterwards (the caller repaints).
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Runs a program on the console in the foreground and waits for it, with
    // the result of runForegroundProcess (platform/host/process.h). The console has
    // just been shown. By default the terminal is handed over between suspend
    // and resume; a backend without a terminal gives a result of its own.
    virtual int runInForeground(const std::string& program, const std::vector<std::string>& args);
    // Give the terminal back to its normal state for good.
    virtual void shutdown() = 0;
};

// Installs the backend; the console owns it from then on.
void setConsoleBackend(std::unique_ptr<ConsoleBackend> backend);
ConsoleBackend* consoleBackend();
void shutdownConsole();

// The screen layer calls this after changing cells or the cursor: while long
// work runs, the terminal is brought up to date at most about 30 times a
// second.
void consoleChanged();
// Brings the terminal up to date now (before every wait for a key).
void consolePresent();

// Keyboard buffer. `hostKeyReady` looks without waiting; `hostWaitKey` shows
// the screen and blocks until a key is in the buffer, without taking it.
bool hostKeyReady();
void hostWaitKey();
uint8_t hostReadKey();
// Drops the type-ahead, and a paste unless pastes are taken.
void hostFlushKeyboard();

// Pasted text is held apart from the type-ahead, so that emptying the
// keyboard buffer leaves it. It is taken only while pastes are taken (a
// line editor waits for its keys): a paste that arrives at any other time
// is dropped, so that its characters never act as commands. Turning pastes
// on or off drops any paste held. The keys above never give pasted ones.
void hostTakePastes(bool on);
// Whether pastes are taken now.
bool hostPastesTaken();
// The next key, a pasted one when no typed key is waiting (the screen is
// shown before each, as before every key typed); `pasted` tells which.
uint8_t hostReadKeyOrPaste(bool& pasted);
// Drops the paste held (the rest of one that does not fit).
void hostDropPaste();

// Shows the screen, then runs a program through the backend (see
// runInForeground); the terminal shows the screen again afterwards.
int hostRunProgram(const std::string& program, const std::vector<std::string>& args);

void hostBell();
void hostSleepMs(int ms);
