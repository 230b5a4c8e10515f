// The real program in a real terminal (a tmux pane of 80 x 25): what it
// shows, how keys reach it, and that it gives the terminal back.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace {

// The terminal colour that shows a PC colour (PC order: bit 0 blue, bit 2
// red; terminal order: bit 0 red, bit 2 blue; the bright ones as 8-15).
int terminalColor(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8); }

// Checks the foreground of a pane cell against a PC colour: the bright
// colours as 8-15 where the terminal has 16, else as bold.
void expectForeground(const TmuxSession& session, const PaneCell& cell, int pc, const std::string& where) {
    SCOPED_TRACE(where + " holding '" + cell.ch + "'");
    if (session.sixteenColors()) {
        EXPECT_EQ(cell.fg, terminalColor(pc));
    } else {
        EXPECT_EQ(cell.fg, terminalColor(pc) & 7);
        EXPECT_EQ(cell.bold, (pc & 8) != 0);
    }
}

const PaneCell& cellAt(const std::vector<std::vector<PaneCell>>& cells, int row, int col) {
    static const PaneCell none;
    if (row < 1 || row > static_cast<int>(cells.size())) return none;
    const auto& line = cells[static_cast<size_t>(row - 1)];
    if (col < 1 || col > static_cast<int>(line.size())) return none;
    return line[static_cast<size_t>(col - 1)];
}

// Whether `stty -a` lists the flag as set (a cleared one shows as -flag).
bool sttyHas(const std::string& stty, const std::string& flag) {
    std::istringstream words(stty);
    std::string word;
    while (words >> word)
        if (word == flag) return true;
    return false;
}

// A session started with a catalog name in its own fresh folder.
TmuxOptions programOptions(std::vector<std::pair<std::string, std::string>> env = {}) {
    TmuxOptions options;
    options.args = {"e2e.cat"};
    options.env = std::move(env);
    return options;
}

const std::vector<std::string> kExitBox = {
    "┌───────────────────────┐",
    "│      EXIT TO DOS      │",
    "│                       │",
    "│    Confirm: (Y/N)?    │",
    "└───────────────────────┘",
};

bool exitBoxShown(TmuxSession& session) {
    std::vector<std::string> screen = session.screen();
    for (int i = 0; i < 5; ++i)
        if (screenColumns(screen, 10 + i, 27, 25) != kExitBox[static_cast<size_t>(i)]) return false;
    return true;
}

bool mainMenuShown(TmuxSession& session) {
    return session.line(23) == kMainMenuFirstLine &&
           session.line(24) == "  Read  Write                                                   <ESC> to quit";
}

// Opens the EXIT TO DOS box from the main menu.
void openExitBox(TmuxSession& session) {
    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitUntil([&] { return exitBoxShown(session); })) << session.dump();
}

// Answers N in the EXIT TO DOS box and expects the menu back without it.
void closeExitBoxWithNo(TmuxSession& session) {
    session.sendText("N");
    ASSERT_TRUE(session.waitUntil([&] { return !exitBoxShown(session) && mainMenuShown(session); }))
        << session.dump();
    EXPECT_FALSE(session.contains(kSessionEndedMarker));
}

TEST(SpineE2e, TitleScreenShowsTheLogoInItsColours) {
    TmuxSession session(programOptions());
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForText("Press any key to continue")) << session.dump();

    EXPECT_EQ(session.text(3, 25, 27), "══╦══              Ver 4.1 ");
    EXPECT_EQ(session.text(4, 25, 48), "  ║                ═               Mar. 2, 1989 ");
    EXPECT_EQ(session.text(5, 25, 27), "  ║   ════╗ ║   ║ ═╗  ╚╗ ╔╝");
    EXPECT_EQ(session.text(6, 25, 27), "  ║   ╔═══╣ ╚╗ ╔╝  ║    ╬  ");
    EXPECT_EQ(session.text(7, 25, 27), "  ╩   ╚═══╩  ╚═╝  ═╩═ ╔╝ ╚╗");
    EXPECT_EQ(session.text(24, 25, 25), "Press any key to continue");

    auto cells = session.cells();
    expectForeground(session, cellAt(cells, 3, 25), 12, "T");
    expectForeground(session, cellAt(cells, 6, 31), 9, "a");
    expectForeground(session, cellAt(cells, 5, 37), 9, "v");
    expectForeground(session, cellAt(cells, 7, 44), 10, "i");
    expectForeground(session, cellAt(cells, 6, 49), 10, "x");
    expectForeground(session, cellAt(cells, 3, 44), 10, "Ver 4.1");
    // " Mar. 2, 1989 ": light green on cyan.
    expectForeground(session, cellAt(cells, 4, 60), 10, "the date");
    EXPECT_EQ(cellAt(cells, 4, 60).bg, terminalColor(3));
    expectForeground(session, cellAt(cells, 24, 25), 15, "Press any key");
    EXPECT_EQ(cellAt(cells, 24, 25).bg, terminalColor(0));
    EXPECT_EQ(session.paneFormat("#{cursor_flag}"), "0");  // the cursor is hidden
}

TEST(SpineE2e, MainMenuAndTheExitBoxRoundTrip) {
    TmuxSession session(programOptions({{"TAVIX_MEMORY", "100000"}}));
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    ASSERT_TRUE(session.waitUntil([&] { return mainMenuShown(session); })) << session.dump();

    EXPECT_EQ(session.text(2, 60, 10), "Mem Free: ");
    std::string figure = session.text(2, 70, 11);
    while (!figure.empty() && figure.back() == ' ') figure.pop_back();
    ASSERT_FALSE(figure.empty()) << session.dump();
    EXPECT_EQ(figure.find_first_not_of("0123456789"), std::string::npos) << figure;
    EXPECT_LE(std::stol(figure), 100000);
    EXPECT_GT(std::stol(figure), 90000);

    // The status lines: Menu text light green on cyan, capitals in yellow.
    auto cells = session.cells();
    expectForeground(session, cellAt(cells, 23, 3), 14, "V of View");
    expectForeground(session, cellAt(cells, 23, 4), 10, "i of View");
    EXPECT_EQ(cellAt(cells, 23, 4).bg, terminalColor(3));
    EXPECT_EQ(cellAt(cells, 24, 80).bg, terminalColor(3));

    openExitBox(session);
    // The box in window colours (light green on blue), its title blinking.
    cells = session.cells();
    expectForeground(session, cellAt(cells, 10, 27), 10, "box corner");
    EXPECT_EQ(cellAt(cells, 10, 27).bg, terminalColor(1));
    EXPECT_TRUE(cellAt(cells, 11, 34).blink);
    EXPECT_TRUE(cellAt(cells, 11, 44).blink);
    EXPECT_FALSE(cellAt(cells, 13, 32).blink);

    closeExitBoxWithNo(session);
    openExitBox(session);
    closeExitBoxWithNo(session);
}

TEST(SpineE2e, ConfirmedExitEndsWithCodeZeroAndTheTerminalRestored) {
    TmuxSession session(programOptions());
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    EXPECT_EQ(session.paneFormat("#{alternate_on}"), "1");
    openExitBox(session);
    session.sendText("y");
    ASSERT_TRUE(session.waitForExit()) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);
    std::string stty = session.sttyAfterExit();
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "ixon", "opost"})
        EXPECT_TRUE(sttyHas(stty, flag)) << flag << " in\n" << stty;
    EXPECT_EQ(session.paneFormat("#{alternate_on}"), "0");
    EXPECT_EQ(session.paneFormat("#{cursor_flag}"), "1");
}

TEST(SpineE2e, TerminationAndHangUpRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TmuxSession session(programOptions());
        ASSERT_TRUE(session.started()) << session.startError();
        ASSERT_TRUE(reachMainMenu(session)) << session.dump();
        openExitBox(session);
        int pid = session.programPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_TRUE(session.waitForExit()) << session.dump();
        EXPECT_EQ(session.exitCode(), 128 + sig);
        std::string stty = session.sttyAfterExit();
        for (const char* flag : {"icanon", "echo", "isig", "icrnl"})
            EXPECT_TRUE(sttyHas(stty, flag)) << flag << " in\n" << stty;
        EXPECT_EQ(session.paneFormat("#{alternate_on}"), "0");
        EXPECT_EQ(session.paneFormat("#{cursor_flag}"), "1");
        // Bracketed paste is off: a paste reaches the terminal without markers.
        session.paste("pasted after the end");
        ASSERT_TRUE(session.waitForText("pasted after the end")) << session.dump();
        EXPECT_FALSE(session.contains("[200~")) << session.dump();
    }
}

TEST(SpineE2e, UnknownEscapeSequencesAreDroppedWhole) {
    TmuxSession session(programOptions());
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    // Sequences a terminal may send that are no key: each holds a Y, so any
    // byte of it taken as typed (after its Esc taken as the Esc key in the
    // menu) would confirm the exit and end the program.
    const std::string garbage =
        "\x1b[1;5Y"          // unknown final byte
        "\x1b[99;1Y"         // unknown with parameters
        "\x1b[M#Yy"          // an X10 mouse report
        "\x1b[<0;89;89M"     // an SGR mouse report
        "\x1b[I\x1b[O"       // focus in and out
        "\x1b[200~\x1b[201~" // bracketed-paste markers
        "\x1bOY"             // unknown application key
        "\x1b[?1;2c";        // an answer to a query
    session.sendBytes(garbage);
    openExitBox(session);
    session.sendBytes(garbage);
    closeExitBoxWithNo(session);
    // The program still reads keys normally.
    openExitBox(session);
    closeExitBoxWithNo(session);
}

TEST(SpineE2e, CharactersCodePage437LacksAreIgnored) {
    TmuxSession session(programOptions());
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    openExitBox(session);
    // The euro sign, an emoji, and an Arabic letter whose lead byte is Y with
    // the high bit set: none is a key; the box waits on.
    session.sendText("€😀ل");
    session.sendBytes("\xd9\x84");
    closeExitBoxWithNo(session);
}

TEST(SpineE2e, ResizeRedrawsTheOpenDialogAndASmallWindowShowsANotice) {
    TmuxSession session(programOptions());
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    openExitBox(session);

    // Larger: the screen stays at the top-left corner, the box in place.
    session.resize(100, 30);
    ASSERT_TRUE(session.waitUntil([&] { return session.screen().size() == 30 && exitBoxShown(session); }))
        << session.dump();
    EXPECT_EQ(session.line(26), "");

    // Smaller than 80 x 25: only the notice; keys typed meanwhile are dropped.
    session.resize(70, 20);
    ASSERT_TRUE(session.waitForText("Please make the terminal at least 80 x 25")) << session.dump();
    EXPECT_FALSE(session.contains("EXIT TO DOS"));
    session.sendText("Y");
    session.resize(80, 24);
    ASSERT_TRUE(session.waitUntil([&] { return session.screen().size() == 24; })) << session.dump();
    ASSERT_TRUE(session.waitForText("Please make the terminal at least 80 x 25")) << session.dump();

    // Large enough again: the whole screen comes back from the program's
    // cells, the dialog included, and it still waits for its answer.
    session.resize(80, 25);
    ASSERT_TRUE(session.waitUntil([&] { return exitBoxShown(session); })) << session.dump();
    EXPECT_EQ(session.text(2, 60, 10), "Mem Free: ");
    EXPECT_FALSE(session.contains("Please make the terminal"));
    EXPECT_FALSE(session.contains(kSessionEndedMarker));
    closeExitBoxWithNo(session);
}

TEST(SpineE2e, TheTooSmallNoticeIsKeptWholeOnANarrowTerminal) {
    TmuxSession session(programOptions());
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    session.resize(40, 20);
    ASSERT_TRUE(session.waitForText("Please make the terminal at least")) << session.dump();
    EXPECT_EQ(session.line(1), "Please make the terminal at least");
    EXPECT_EQ(session.line(2), "80 x 25");
    session.resize(80, 25);
    ASSERT_TRUE(session.waitUntil([&] { return mainMenuShown(session); })) << session.dump();
}

TEST(SpineE2e, ATerminalThatCannotMoveTheCursorIsRefusedWithAClearMessage) {
    TmuxSession session(programOptions({{"TERM", "dumb"}}));
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForExit()) << session.dump();
    EXPECT_EQ(session.exitCode(), 1);
    EXPECT_TRUE(session.contains("tavix: the terminal type \"dumb\" cannot move the cursor")) << session.dump();
    std::string stty = session.sttyAfterExit();
    for (const char* flag : {"icanon", "echo"}) EXPECT_TRUE(sttyHas(stty, flag)) << flag << " in\n" << stty;
}

// The screen is drawn in UTF-8 whatever the locale's character set (LANG
// unset is the C locale, ASCII), and in ASCII alone with TAVIX_ASCII.
TEST(SpineE2e, TheBoxesAreDrawnInUtf8UnlessTavixAsciiIsSet) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        bool ascii;
    };
    const Case cases[] = {
        {{{"LC_ALL", "C"}}, false},
        {{{"LC_ALL", "POSIX"}, {"TAVIX_ASCII", "0"}}, false},
        {{{"LC_ALL", "C"}, {"TAVIX_ASCII", "1"}}, true},
        {{{"LC_ALL", "C.UTF-8"}, {"TAVIX_ASCII", "1"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.back().first + "=" + c.env.back().second);
        TmuxSession session(programOptions(c.env));
        ASSERT_TRUE(session.started()) << session.startError();
        ASSERT_TRUE(session.waitForText("Press any key to continue")) << session.dump();
        EXPECT_EQ(session.text(3, 25, 5), c.ascii ? "--+--" : "══╦══") << session.dump();
        EXPECT_EQ(session.text(7, 31, 5), c.ascii ? "+---+" : "╚═══╩") << session.dump();
        ASSERT_TRUE(reachMainMenu(session)) << session.dump();
        session.sendKeys({"Escape"});
        ASSERT_TRUE(session.waitForText("EXIT TO DOS")) << session.dump();
        if (c.ascii) {
            EXPECT_EQ(session.text(10, 27, 25), "+-----------------------+");
            EXPECT_EQ(session.text(11, 27, 25), "|      EXIT TO DOS      |");
        } else {
            EXPECT_TRUE(exitBoxShown(session)) << session.dump();
        }
    }
}

TEST(SpineE2e, WithoutATerminalTheProgramSaysSoAndEnds) {
    std::string output;
    int status = runProgram({TAVIX_BINARY, "e2e.cat"}, &output);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("must be a terminal"), std::string::npos) << output;
}

}  // namespace
