// The bash completion of dist/tavix.bash, run by bash itself on the words of
// a command line typed so far, in a folder of catalog files, other files and
// directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"A.CAT", "b.cat", "Mixed.Cat", "notes.txt", "disks/x.cat", "sub/y.txt"})
            work.write(name, "");
        work.write("VOLS.CAT", "24      100 0 FTFBACKUP 89:\r\n24      200 0 FFFWORK:\r\n");
    }

    // What the completion offers for the words typed so far, the last one
    // the word under the cursor; the first is the program as typed (here
    // the program built with the tests, which lists a catalog's volumes).
    std::vector<std::string> complete(std::vector<std::string> words, std::string* error = nullptr) {
        words[0] = TAVIX_BINARY;
        std::string script = "source " + quoted(std::string(TAVIX_SOURCE_DIR) + "/dist/tavix.bash") + " || exit 9\n";
        script += "cd " + quoted(work.path()) + " || exit 9\n";
        script += "COMP_WORDS=(";
        for (const std::string& w : words) script += quoted(w) + " ";
        script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n";
        script += "_tavix\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        std::string output;
        int status = runProgram({"bash", "--norc", "--noprofile", "-c", script}, &output);
        if (error && status != 0) *error = "bash ended with " + std::to_string(status) + ": " + output;
        std::vector<std::string> offered = sortedLines(output);
        offered.erase(std::remove(offered.begin(), offered.end(), ""), offered.end());
        return offered;
    }

    TempDir work;
};

using Words = std::vector<std::string>;

TEST_F(CompletionTest, SubcommandsOptionsCatalogFilesDirectoriesAndVolumes) {
    const Words catalogs = {"A.CAT", "Mixed.Cat", "VOLS.CAT", "b.cat", "disks", "sub"};
    Words subcommandsAndCatalogs = catalogs;
    for (const char* s : {"find", "list", "read"}) subcommandsAndCatalogs.push_back(s);
    std::sort(subcommandsAndCatalogs.begin(), subcommandsAndCatalogs.end());
    struct Case {
        Words typed;
        Words offered;
    };
    const Case cases[] = {
        // The first word: a subcommand, an option, or the screen's catalog.
        {{"tavix", ""}, subcommandsAndCatalogs},
        {{"tavix", "f"}, {"find"}},
        {{"tavix", "r"}, {"read"}},
        {{"tavix", "-"}, {"--help", "--version"}},
        {{"tavix", "x.cat", ""}, {}},
        {{"tavix", "other", ""}, {}},
        // find: MASK first, then the catalog; none after --comment and --free.
        {{"tavix", "find", "--"}, {"--comment", "--free", "--help", "--json"}},
        {{"tavix", "find", ""}, {}},
        {{"tavix", "find", "x", ""}, catalogs},
        {{"tavix", "find", "--json", "x", "d"}, {"disks"}},
        {{"tavix", "find", "x", "disks/"}, {"disks/x.cat"}},
        {{"tavix", "find", "x", "b"}, {"b.cat"}},
        {{"tavix", "find", "--comment", ""}, {}},
        {{"tavix", "find", "--comment", "old", ""}, catalogs},
        {{"tavix", "find", "--free", "=", ""}, {}},
        {{"tavix", "find", "--free", "=", "100", ""}, catalogs},
        {{"tavix", "find", "x", "A.CAT", ""}, {}},
        // list: the catalog, then its volumes.
        {{"tavix", "list", ""}, catalogs},
        {{"tavix", "list", "--"}, {"--help", "--json"}},
        {{"tavix", "list", "--json", "vols.cat", ""}, {"BACKUP\\ 89", "WORK"}},
        {{"tavix", "list", "vols.cat", "W"}, {"WORK"}},
        {{"tavix", "list", "missing.cat", ""}, {}},
        // read: a directory, then the catalog.
        {{"tavix", "read", ""}, {"disks", "sub"}},
        {{"tavix", "read", "--"}, {"--help", "--label", "--wait"}},
        {{"tavix", "read", "--label", ""}, {}},
        {{"tavix", "read", "--wait", ""}, {}},
        {{"tavix", "read", "--wait", "5", "s"}, {"sub"}},
        {{"tavix", "read", "--label", "NAME", "s"}, {"sub"}},
        {{"tavix", "read", "sub", ""}, catalogs},
        {{"tavix", "read", "--", "sub", "V"}, {"VOLS.CAT"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& w : c.typed) shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        std::string error;
        EXPECT_EQ(complete(c.typed, &error), c.offered);
        EXPECT_EQ(error, "");
    }
}

TEST_F(CompletionTest, TheScriptRegistersItselfForTavix) {
    std::string output;
    int status = runProgram({"bash", "--norc", "--noprofile", "-c",
                             "source " + quoted(std::string(TAVIX_SOURCE_DIR) + "/dist/tavix.bash") + " && complete -p tavix"},
                            &output);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "complete -F _tavix tavix\n");
}

}  // namespace
