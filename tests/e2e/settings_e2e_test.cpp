// The set-defaults menu from the real program: a colour changed in the
// colour editor and written with W is on the screen at the next start, read
// from TAVIX.DEF in the working directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

// The terminal colour that shows a PC colour (PC order: bit 0 blue, bit 2
// red; terminal order: bit 0 red, bit 2 blue).
int terminalColor(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8); }

const int kBlue = 1;

int backgroundAt(TmuxSession& session, int row, int col) {
    auto cells = session.cells();
    if (row > static_cast<int>(cells.size()) || col > static_cast<int>(cells[static_cast<size_t>(row - 1)].size()))
        return -2;
    return cells[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)].bg;
}

// The defaults file with the built-in settings but a blue screen background.
std::string blueDefaults() {
    const std::string blank(12, ' ');
    std::vector<std::string> lines = {"CATALOG.CAT", "1", "15", "1", "10", "7", "4", "3", "10", "14",
                                      "1", "0", "1", "0", "0",
                                      "*   5  14", "*  20   9", "*  30   9", "*  40  40", "    0  14", "    0  65",
                                      "*   0  60",
                                      blank, "*.COM", blank, "*.EXE", blank, "*.TXT", blank, "*.DOC", blank, "*.ARC",
                                      blank, blank, blank, blank, blank, blank, blank, blank,
                                      "TAVIX.DEF"};
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

TEST(SettingsE2e, AColourWrittenWithWIsOnTheScreenAtTheNextStart) {
    TempDir work;
    const std::string setDefaultsLine = "  Colors  File  Title-screen  Print-settings  Mask-set  Def-file";
    {
        TmuxSession session({.workDir = work.path()});
        ASSERT_TRUE(session.started()) << session.startError();
        ASSERT_TRUE(reachMainMenu(session)) << session.dump();
        EXPECT_NE(backgroundAt(session, 10, 40), terminalColor(kBlue));

        ASSERT_TRUE(sendKeyUntil(session, "S", [&] { return session.line(23) == setDefaultsLine; })) << session.dump();
        EXPECT_EQ(session.text(2, 1, 28), "Default catalog: CATALOG.CAT");
        EXPECT_EQ(session.text(2, 60, 10), "Mem Free: ");
        EXPECT_EQ(session.text(7, 9, 28), "┌───── Screen Colors ──────┐");

        ASSERT_TRUE(sendKeyUntil(session, "C", [&] { return session.contains("use arrows to select feature/color"); }))
            << session.dump();
        EXPECT_EQ(session.text(21, 1, 22), "Set: Screen background");
        // Right: the screen background goes from black to blue, and the
        // sample box shows it at once. The editor takes keys as they come.
        session.sendKeys({"Right"});
        ASSERT_TRUE(session.waitUntil([&] { return backgroundAt(session, 8, 20) == terminalColor(kBlue); }))
            << session.dump();
        EXPECT_EQ(session.text(21, 24, 5), "────┘");  // the corner under colour 1

        ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.line(23) == setDefaultsLine; }))
            << session.dump();
        ASSERT_TRUE(sendKeyUntil(session, "W", [&] { return work.exists("TAVIX.DEF"); })) << session.dump();
        ASSERT_TRUE(session.waitUntil([&] { return work.read("TAVIX.DEF") == blueDefaults(); })) << work.read("TAVIX.DEF");
        EXPECT_EQ(session.line(23), setDefaultsLine) << "no message";

        ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
            << session.dump();
        EXPECT_EQ(backgroundAt(session, 10, 40), terminalColor(kBlue)) << "the main menu in the new colour";
        ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
        EXPECT_EQ(session.exitCode(), 0);
    }

    // The next start reads TAVIX.DEF from the working directory.
    TmuxSession session({.workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(reachMainMenu(session)) << session.dump();
    EXPECT_EQ(backgroundAt(session, 10, 40), terminalColor(kBlue)) << session.dump();
    EXPECT_EQ(backgroundAt(session, 2, 60), terminalColor(kBlue)) << "the free-memory line";
    EXPECT_EQ(session.text(2, 60, 10), "Mem Free: ");
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(work.read("TAVIX.DEF"), blueDefaults()) << "reading changes nothing";
}

}  // namespace
