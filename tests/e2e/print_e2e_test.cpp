// Printing from the real program: browse, P, D, Enter leaves the offered
// listing file with its header; P, Y sends the listing to a printer command,
// whose own output never reaches the screen.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

const std::string kCatalog =
    "24    81920 0 FFTWORK:\r\n"
    "0        0 0 TFT\r\n"
    "WORK:\r\n"
    "32       50 4705 FTFA.TXT\r\n"
    "32     7000 4705 FTFB.EXE\r\n";

TEST(PrintE2e, ListingFileAndPrinterCommandFromTheBrowseScreen) {
    TempDir work;
    work.write("FIX.CAT", kCatalog);
    std::string job = work.file("job.prn");
    TmuxSession session({.args = {"fix.cat"},
                         .env = {{"TAVIX_PRINTER", "|cat > '" + job + "'; echo NOISE-FROM-THE-COMMAND; "
                                                    "echo NOISE-FROM-THE-COMMAND >&2"}},
                         .workDir = work.path()});
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(readOfferedCatalog(session)) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "V", [&] { return session.line(1) == "     Entries: 2"; })) << session.dump();

    // P: the print dialog at column 40, row 15; D: the file prompt offers
    // the catalog's name; Enter prints into that file.
    ASSERT_TRUE(sendKeyUntil(session, "P", [&] { return session.contains("Print Catalog"); })) << session.dump();
    EXPECT_EQ(session.text(15, 40, 9), "┌─────── ");
    EXPECT_EQ(session.line(23), "<NONE>");
    ASSERT_TRUE(sendKeyUntil(session, "D", [&] { return session.contains("<ENTER> = FIX.LST"); })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Enter", [&] { return work.exists("FIX.LST") && !session.contains("Print Catalog"); }))
        << session.dump();
    std::string listing = work.read("FIX.LST");
    EXPECT_EQ(listing.substr(0, 31), "CATALOG LIST of FIX.CAT        ") << listing;
    EXPECT_NE(listing.find(" DATE: "), std::string::npos) << listing;
    EXPECT_NE(listing.find("\r\n    A.TXT                 50   3- 1-89"), std::string::npos) << listing;
    // Back in the browse screen.
    EXPECT_EQ(session.line(23), "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry");

    // P, Y: the same listing goes to the command, after which a form feed.
    ASSERT_TRUE(sendKeyUntil(session, "P", [&] { return session.contains("Print Catalog"); })) << session.dump();
    ASSERT_TRUE(sendKeyUntil(session, "Y", [&] { return !session.contains("Print Catalog"); })) << session.dump();
    ASSERT_TRUE(session.waitUntil([&] { return work.exists("job.prn") && !work.read("job.prn").empty(); }));
    ASSERT_TRUE(session.waitUntil([&] { return work.read("job.prn").back() == '\f'; })) << work.read("job.prn");
    EXPECT_EQ(work.read("job.prn"), listing + "\f");
    EXPECT_FALSE(session.contains("NOISE-FROM-THE-COMMAND")) << session.dump();

    ASSERT_TRUE(sendKeyUntil(session, "Escape", [&] { return session.contains(kMainMenuFirstLine); }))
        << session.dump();
    ASSERT_TRUE(quitFromMainMenu(session)) << session.dump();
    EXPECT_EQ(session.exitCode(), 0);
}

}  // namespace
