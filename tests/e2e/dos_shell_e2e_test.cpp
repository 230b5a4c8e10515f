// Browse key O in the real program: the command processor on the same
// terminal below the banner, and the browse screen back as it was.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

// One volume with two files: the catalog list is A.TXT, B.EXE.
const std::string kCatalog =
    "24    81920 0 FFTWORK:\r\n"
    "0        0 0 TFT\r\n"
    "WORK:\r\n"
    "32       50 4705 FTFA.TXT\r\n"
    "32     7000 4705 FTFB.EXE\r\n";

const std::string kBanner = "Type <EXIT> to return to Tavix";
const std::string kPrompt = "sh$";

using PaneCells = std::vector<std::vector<PaneCell>>;

// The first 25 rows of 80 columns of two captures agree in character,
// colours and look; the first difference otherwise.
std::string screenDifference(const PaneCells& expected, const PaneCells& actual) {
    for (size_t row = 0; row < 25; ++row) {
        if (row >= expected.size() || row >= actual.size()) return "row " + std::to_string(row + 1) + " missing";
        for (size_t col = 0; col < 80; ++col) {
            if (col >= expected[row].size() || col >= actual[row].size())
                return "row " + std::to_string(row + 1) + " short";
            const PaneCell& a = expected[row][col];
            const PaneCell& b = actual[row][col];
            if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.bold != b.bold || a.blink != b.blink ||
                a.reverse != b.reverse)
                return "row " + std::to_string(row + 1) + " column " + std::to_string(col + 1) + ": '" + a.ch +
                       "' became '" + b.ch + "'";
        }
    }
    return "";
}

bool sttyHas(const std::string& stty, const std::string& flag) {
    std::istringstream words(stty);
    std::string word;
    while (words >> word)
        if (word == flag) return true;
    return false;
}

// Some row of the pane is exactly this text.
bool rowShows(TmuxSession& session, const std::string& text) {
    for (int row = 1; row <= static_cast<int>(session.screen().size()); ++row)
        if (session.line(row) == text) return true;
    return false;
}

// A command typed at the shell's prompt, then Enter.
void typeCommand(TmuxSession& session, const std::string& command) {
    session.sendText(command);
    session.sendKeys({"Enter"});
}

// A session on the catalog above, with the shell named by COMSPEC.
TmuxOptions shellOptions(const TempDir& work, const std::string& comspec) {
    TmuxOptions options;
    options.args = {"fix.cat"};
    options.workDir = work.path();
    options.env = {{"COMSPEC", comspec}, {"PS1", kPrompt + " "}, {"ENV", ""}};
    return options;
}

// From the start to the catalog list of the browse screen.
void openCatalogList(TmuxSession& session) {
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1) == "     Entries: 2"; })) << session.dump();
    ASSERT_TRUE(session.waitUntil([&] { return session.paneFormat("#{cursor_flag}") == "0"; })) << session.dump();
}

// O, and the shell's first prompt below the banner.
void openShell(TmuxSession& session) {
    session.sendText("O");
    ASSERT_TRUE(session.waitUntil([&] { return session.text(1, 26, 30) == kBanner && session.line(2) == kPrompt; }))
        << session.dump();
}

// The browse screen still takes single keys: I shows the selected entry's
// details in the info window.
void expectBrowseKeys(TmuxSession& session) {
    EXPECT_TRUE(sendKeyUntil(session, "I", [&] { return session.text(3, 34, 6) == " A.TXT"; })) << session.dump();
}

TEST(DosShellE2e, TheShellRunsBelowTheBannerAndExitBringsTheBrowseScreenBack) {
    TempDir work;
    work.write("FIX.CAT", kCatalog);
    TmuxSession session(shellOptions(work, "/bin/sh"));
    openCatalogList(session);
    PaneCells before = session.cells();

    openShell(session);
    PaneCells shown = session.cells();
    const PaneCell& bannerStart = shown[0][25];
    if (session.sixteenColors()) {
        EXPECT_EQ(bannerStart.fg, 9);  // light red
    } else {
        EXPECT_EQ(bannerStart.fg, 1);
        EXPECT_TRUE(bannerStart.bold);
    }
    EXPECT_EQ(session.text(1, 1, 25), std::string(25, ' '));
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(session.line(row), "") << row;
    EXPECT_EQ(session.paneFormat("#{cursor_flag}"), "1");
    EXPECT_EQ(session.paneFormat("#{alternate_on}"), "1");

    typeCommand(session, "echo hi");
    ASSERT_TRUE(session.waitUntil([&] { return session.line(3) == "hi" && session.line(4) == kPrompt; }))
        << session.dump();
    EXPECT_EQ(session.line(2), kPrompt + " echo hi");

    typeCommand(session, "exit");
    ASSERT_TRUE(session.waitUntil([&] { return screenDifference(before, session.cells()).empty(); }))
        << screenDifference(before, session.cells()) << "\n" << session.dump();
    EXPECT_EQ(session.paneFormat("#{cursor_flag}"), "0");
    EXPECT_EQ(session.paneFormat("#{alternate_on}"), "1");
    expectBrowseKeys(session);

    // The terminal is given back as it was at the end.
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);
    std::string stty = session.sttyAfterExit();
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost"})
        EXPECT_TRUE(sttyHas(stty, flag)) << flag << " in\n" << stty;
    EXPECT_EQ(session.paneFormat("#{alternate_on}"), "0");
    EXPECT_EQ(session.paneFormat("#{cursor_flag}"), "1");
}

TEST(DosShellE2e, KeysAtThePromptReachTheShellAndWhatItLeavesIsUndoneOnReturn) {
    TempDir work;
    work.write("FIX.CAT", kCatalog);
    TmuxSession session(shellOptions(work, "/bin/sh"));
    openCatalogList(session);
    PaneCells before = session.cells();
    int pid = session.programPid();
    ASSERT_GT(pid, 0);

    openShell(session);
    // Interrupt, quit and stop at the prompt go to the shell, which takes
    // them as an interactive shell does; a command it runs is interrupted.
    session.sendKeys({"C-c"});
    session.sendKeys({"C-\\"});
    session.sendKeys({"C-z"});
    typeCommand(session, "sleep 60");
    ASSERT_TRUE(session.waitForText("sleep 60")) << session.dump();
    session.sendKeys({"C-c"});
    // A shell that stops itself is continued: nobody could continue it else.
    typeCommand(session, "kill -STOP $$");
    typeCommand(session, "echo al''ive");
    ASSERT_TRUE(session.waitUntil([&] { return rowShows(session, "alive"); })) << session.dump();
    EXPECT_EQ(session.programPid(), pid);
    EXPECT_EQ(kill(pid, 0), 0);
    // The shell gets the terminal without bracketed paste: a paste reaches
    // it as plain text, and the command pasted runs.
    session.paste("echo pas''ted\n");
    ASSERT_TRUE(session.waitUntil([&] { return rowShows(session, "pasted"); })) << session.dump();
    EXPECT_FALSE(session.contains("[200~")) << session.dump();

    // Colours set, the alternate screen left, the cursor hidden, and the
    // window made larger while the shell runs.
    typeCommand(session, "printf '\\033[41m'; tput rmcup; tput civis; echo do''ne");
    ASSERT_TRUE(session.waitUntil([&] { return rowShows(session, "done"); })) << session.dump();
    EXPECT_EQ(session.paneFormat("#{alternate_on}"), "0");
    session.resize(100, 30);
    ASSERT_TRUE(session.waitUntil([&] { return session.screen().size() == 30; })) << session.dump();

    typeCommand(session, "exit");
    ASSERT_TRUE(session.waitUntil([&] { return screenDifference(before, session.cells()).empty(); }))
        << screenDifference(before, session.cells()) << "\n" << session.dump();
    EXPECT_EQ(session.paneFormat("#{alternate_on}"), "1");
    EXPECT_EQ(session.paneFormat("#{cursor_flag}"), "0");
    std::vector<std::string> screen = session.screen();
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(screenColumns(screen, row, 81, 20).find_first_not_of(' '), std::string::npos) << row;
    for (int row = 26; row <= 30; ++row) EXPECT_EQ(session.line(row), "") << row;
    expectBrowseKeys(session);
}

TEST(DosShellE2e, AProcessorThatCannotBeStartedLeavesTheScreenUnchanged) {
    TempDir work;
    work.write("FIX.CAT", kCatalog);
    TmuxSession session(shellOptions(work, work.file("no-such-shell")));
    openCatalogList(session);
    PaneCells before = session.cells();

    // O, then I: once the info window shows, O has been dealt with; I again
    // takes it away.
    session.sendText("O");
    expectBrowseKeys(session);
    ASSERT_TRUE(sendKeyUntil(session, "I", [&] { return screenDifference(before, session.cells()).empty(); }))
        << screenDifference(before, session.cells()) << "\n" << session.dump();
    EXPECT_EQ(session.paneFormat("#{cursor_flag}"), "0");
    EXPECT_EQ(session.paneFormat("#{alternate_on}"), "1");
    EXPECT_FALSE(session.contains("Dos error"));
    EXPECT_FALSE(session.contains(kSessionEndedMarker));
}

}  // namespace
