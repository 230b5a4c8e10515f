// Browsing a catalog file in the real program: moving, the info window, a
// directory opened and closed, a sort, a search, a comment written and the
// catalog saved from the browse screen; a comment typed in UTF-8 and one
// pasted.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

// One volume; its directory nodes as the scanner leaves them, the newest
// (\UTIL) first: the catalog list is X.COM, Y.DOC, A.TXT, B.EXE, UTIL.
const std::string kCatalog =
    "24    81920 0 FFTWORK:\r\n"
    "0        0 0 TTT\r\n"
    "WORK:\\UTIL\r\n"
    "32      100 4705 FTFX.COM\r\n"
    "32     3000 4705 FFFY.DOC\r\n"
    "0        0 0 TFT\r\n"
    "WORK:\r\n"
    "32       50 4705 FTFA.TXT\r\n"
    "32     7000 4705 FTFB.EXE\r\n"
    "16       -1 4705 FFFUTIL\r\n";

// Entry line k of the list box whose origin is (col, row).
std::string entryLine(TmuxSession& session, int col, int row, int k) { return session.text(row + 2 + k - 1, col + 1, 20); }

TEST(BrowseE2e, MoveInfoDirectorySortFindCommentAndSave) {
    TempDir work;
    work.write("FIX.CAT", kCatalog);
    TmuxSession session({.args = {"fix.cat"}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();

    // V: the catalog list, numbered from 1.
    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1) == "     Entries: 5"; })) << session.dump();
    EXPECT_EQ(entryLine(session, 1, 1, 1), "    1. X.COM        ");
    EXPECT_EQ(entryLine(session, 1, 1, 5), "    5. UTIL         ");
    EXPECT_EQ(session.line(23), "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry");

    // Down to UTIL, and its details in the info window.
    for (int i = 0; i < 4; ++i) session.sendKeys({"Down"});
    ASSERT_TRUE(sendKeyUntil(session, "I", [&] { return session.text(3, 34, 5) == " UTIL"; })) << session.dump();
    EXPECT_EQ(session.text(4, 41, 4), "WORK");
    EXPECT_EQ(session.text(6, 41, 9), "    <DIR>");

    // D: the directory's own list, one column right and one row down; Esc back.
    ASSERT_TRUE(sendKeyUntil(session, "D", [&] { return session.line(1) == "     Entries: 2"; })) << session.dump();
    EXPECT_EQ(entryLine(session, 2, 2, 1), "    1. X.COM        ");
    EXPECT_EQ(entryLine(session, 2, 2, 2), "    2. Y.DOC        ");
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.line(1) == "     Entries: 5"; })) << session.dump();

    // S, Size, Descending: the largest first, the directory (size -1) last.
    ASSERT_TRUE(sendKeyUntil(session, "S", [&] { return session.contains("Sort on which field?"); })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "S", [&] { return session.contains("Sort order?"); })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "D", [&] { return entryLine(session, 1, 1, 1) == "    1. B.EXE        "; }))
        << session.dump();
    EXPECT_EQ(entryLine(session, 1, 1, 2), "    2. Y.DOC        ");
    EXPECT_EQ(entryLine(session, 1, 1, 5), "    5. UTIL         ");

    // F for a mask: the selection moves to Y.DOC, whose details show.
    ASSERT_TRUE(sendKeyUntil(session, "F", [&] { return session.contains("search Filenames Comments or Size"); }))
        << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "F", [&] { return session.contains("enter search string: "); }))
        << session.dump();
    ASSERT_TRUE(typeIntoEditor(session, "*.doc", 24, 22)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.text(3, 34, 6) == " Y.DOC"; })) << session.dump();

    // C: a comment for Y.DOC in the info window's comment rows.
    ASSERT_TRUE(writeComment(session, "the manual")) << session.dump();

    // W from the browse screen: the write dialog at column 32, row 15.
    ASSERT_TRUE(sendKeyUntil(session, "W", [&] { return session.contains("Write Catalog to disk"); })) << session.dump();
    EXPECT_EQ(session.text(15, 32, 11), "┌──────────");
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return !session.contains("Write Catalog to disk"); }))
        << session.dump();

    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);

    std::string saved = work.read("FIX.CAT");
    EXPECT_NE(saved.find("32     3000 4705 TFFY.DOC\r\nthe manual\r\n"), std::string::npos) << saved;
}

TEST(BrowseE2e, AccentedLettersTypedInUtf8AreKeptInAComment) {
    TempDir work;
    work.write("FIX.CAT", kCatalog);
    TmuxSession session({.args = {"fix.cat"}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1) == "     Entries: 5"; })) << session.dump();

    // C on X.COM: the sentence typed as a UTF-8 terminal sends it, each
    // character showing in the comment row before the next is typed.
    ASSERT_TRUE(sendKeyUntil(session, "C", [&] { return session.paneFormat("#{cursor_flag}") == "1"; }))
        << session.dump();
    const std::string sentence = "café über naïve £5 ½";
    ASSERT_TRUE(typeIntoEditor(session, sentence, 11, 35)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.paneFormat("#{cursor_flag}") == "0"; }))
        << session.dump();
    ASSERT_TRUE(writeOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();

    // The catalog holds the comment in code page 437.
    std::string saved = work.read("FIX.CAT");
    EXPECT_NE(saved.find("FX.COM\r\ncaf\x82 \x81" "ber na\x8B" "ve \x9C" "5 \xAB\r\n"), std::string::npos) << saved;
}

TEST(BrowseE2e, APastedSentenceIsKeptWholeInACommentAndIsNoCommandElsewhere) {
    TempDir work;
    work.write("FIX.CAT", kCatalog);
    TmuxSession session({.args = {"fix.cat"}, .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1) == "     Entries: 5"; })) << session.dump();

    // Pasted on the browse screen, "EEE" erases nothing; the I typed after
    // it shows the info window, so the paste was read before it.
    session.paste("EEE");
    ASSERT_TRUE(sendKeyUntil(session, "I", [&] { return session.text(3, 35, 5) == "X.COM"; })) << session.dump();
    EXPECT_EQ(entryLine(session, 1, 1, 1), "    1. X.COM        ") << session.dump();
    EXPECT_EQ(entryLine(session, 1, 1, 2), "    2. Y.DOC        ") << session.dump();

    // C on X.COM, and a paste of two lines: every character reaches the
    // comment, the line end as a blank.
    ASSERT_TRUE(sendKeyUntil(session, "C", [&] { return session.paneFormat("#{cursor_flag}") == "1"; }))
        << session.dump();
    const std::string first = "Pasted in one burst, every letter kept,";
    const std::string second = "and the second line too.";
    session.paste(first + "\n" + second);
    ASSERT_EQ(first.size(), 39u);  // with the blank, the first row of the comment
    ASSERT_TRUE(session.waitUntil([&] { return session.text(12, 35, 25) == second + " "; })) << session.dump();
    EXPECT_EQ(session.text(11, 35, 40), first + " ") << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return session.paneFormat("#{cursor_flag}") == "0"; }))
        << session.dump();
    ASSERT_TRUE(writeOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);

    std::string saved = work.read("FIX.CAT");
    EXPECT_NE(saved.find("FX.COM\r\n" + first + " " + second + "\r\n"), std::string::npos) << saved;
    // Bracketed paste is off again: a paste now reaches the shell's
    // terminal as plain text, without markers.
    session.paste("after the end");
    ASSERT_TRUE(session.waitForText("after the end")) << session.dump();
    EXPECT_FALSE(session.contains("[200~")) << session.dump();
}

}  // namespace
