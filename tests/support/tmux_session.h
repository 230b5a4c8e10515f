// End-to-end test support: the real program in a tmux pane of its own, with
// keys sent the way a terminal sends them and the pane read back as text and
// colours.
//
// Every session has a private tmux server (its socket in a temporary folder),
// no status line, and a pane of the given size running the program through a
// small sh wrapper. When the program ends, the wrapper writes its exit code
// and the terminal's `stty -a` to files, prints kSessionEndedMarker and
// stays, so the pane's state after the program can be inspected. The server
// is killed when the session is destroyed.
//
// Keys reach the program as fast as tmux can write them. Where the program
// empties its keyboard buffer before it waits (a line editor as it starts, a
// prompt after a message), keys sent before it waits are lost: wait for the
// screen to show that it waits (a field's cursor) before sending them.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

constexpr const char* kSessionEndedMarker = "TAVIX-SESSION-ENDED";

struct TmuxOptions {
    std::vector<std::string> args = {};                        // after the program's name
    std::vector<std::pair<std::string, std::string>> env = {};  // exported for the program
    std::string workDir = {};                                   // empty: the session's own temporary folder
    int columns = 80;
    int rows = 25;
    std::string binary = {};                                    // empty: the program built with the tests
};

// One pane cell as tmux holds it: the character (UTF-8) and its look.
// Colours are terminal colour numbers, -1 for the terminal's default.
struct PaneCell {
    std::string ch;
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

class TmuxSession {
public:
    explicit TmuxSession(const TmuxOptions& options = {});
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // False (with the reason) when tmux could not start the session.
    bool started() const { return started_; }
    const std::string& startError() const { return startError_; }
    // The TERM the pane runs with, and whether it has 16 colours or more.
    const std::string& term() const { return term_; }
    bool sixteenColors() const { return sixteenColors_; }
    const std::string& workDir() const { return workDir_; }

    // Literal text, each character as typed.
    void sendText(std::string_view text);
    // Keys by their tmux names: "Enter", "Escape", "Space", "Up", "F1", "C-a", "M-x".
    void sendKeys(std::initializer_list<std::string_view> names);
    // Exactly these bytes, as one write to the terminal.
    void sendBytes(std::string_view bytes);
    // The text pasted as a terminal pastes it: through a tmux paste buffer,
    // with the bracketed-paste markers around it when the program has asked
    // for them (and line feeds sent as carriage returns, as tmux does).
    void paste(std::string_view text);

    // The pane now: one string per row (UTF-8, trailing blanks kept).
    std::vector<std::string> screen();
    // Columns col .. col + count - 1 of a row (1-based), as UTF-8.
    std::string text(int row, int col, int count);
    // A row with trailing blanks removed.
    std::string line(int row);
    // The pane with colours and attributes, row by row.
    std::vector<std::vector<PaneCell>> cells();
    // The pane as text, for failure messages.
    std::string dump();

    // Waits (polling the pane) until the condition holds; false on timeout.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForText(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for one of the texts; its index, or -1 on timeout.
    int waitForAnyText(const std::vector<std::string>& needles,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool contains(std::string_view needle);

    // The program's end: waits for the wrapper's marker; then the exit code
    // as sh reports it (128 + n after signal n) and `stty -a` of the pane.
    bool waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    int exitCode() const;
    std::string sttyAfterExit() const;

    // A tmux format evaluated for the pane, e.g. "#{alternate_on}".
    std::string paneFormat(std::string_view format);
    // Resizes the window (and so the pane).
    void resize(int columns, int rows);
    // The process id of the program (the wrapper's child), or -1.
    int programPid();

private:
    std::string tmux(std::vector<std::string> args, int* status = nullptr);
    std::string capture(bool styled);

    TempDir dir_;
    std::string socket_;
    std::string workDir_;
    std::string term_;
    bool sixteenColors_ = false;
    bool started_ = false;
    std::string startError_;
};

// Columns col .. col + count - 1 (1-based) of row `row` of a captured
// screen, as UTF-8; for several looks at one capture.
std::string screenColumns(const std::vector<std::string>& screen, int row, int col, int count);

// A text's lines, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// Runs a program with arguments (no shell), feeding it `input`; returns its
// exit status (-1 when it could not be run) and what it wrote to standard
// output and standard error together.
int runProgram(const std::vector<std::string>& argv, std::string* output, std::string_view input = "");

// From the start of the program to its main menu: the title screen (when
// shown) is dismissed with a key, and a "Read Catalog from disk" dialog, when
// it appears, is answered with Enter and then Y to "New File? (Y/N)". False
// when the menu did not appear.
bool reachMainMenu(TmuxSession& session);
// From the start to the main menu with the catalog the read dialog offers
// (the command line's): the title screen's key, then Enter at "Read Catalog
// from disk". False when the menu did not appear.
bool readOfferedCatalog(TmuxSession& session);

// Types text (UTF-8) into the program's line editor one character at a time, each
// once the one before shows at row, col onwards, so that a character sent
// before the editor started is sent again. False when a character did not
// show.
bool typeIntoEditor(TmuxSession& session, std::string_view text, int row, int col);
// Sends a key (tmux name) until the condition holds, for keys that a line
// editor or a menu may have flushed; false when it never did.
bool sendKeyUntil(TmuxSession& session, std::string_view key, const std::function<bool()>& condition);
// Esc in the main menu, N to the save question if it is asked, Y to EXIT TO
// DOS, and the program's end; false when any step did not show.
bool quitFromMainMenu(TmuxSession& session);
// W and Enter, from the main menu or the browse screen: the catalog written
// under the name the dialog offers; false when the dialog did not come and go.
bool writeOfferedCatalog(TmuxSession& session);
// U, A and Enter from the main menu: drive A: read as the volume `label`
// (shown as Last Vol. Read), then Esc back to the main menu; false when a
// step did not show.
bool readDriveA(TmuxSession& session, std::string_view label);
// C on the browse screen's selected entry, the text typed into the comment
// rows, Enter; false when the editor did not open, take the text or close.
bool writeComment(TmuxSession& session, std::string_view text);

constexpr const char* kMainMenuFirstLine = "  View  Update  Delete-volumes  Set-defaults";
