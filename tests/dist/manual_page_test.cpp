// The manual page dist/tavix.1: groff finds nothing to warn of in it, man
// renders it, and it documents every subcommand, option and environment
// variable that the program's own --help texts name.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "support/tmux_session.h"

namespace {

const std::string kPage = std::string(TAVIX_SOURCE_DIR) + "/dist/tavix.1";

TEST(ManualPageTest, GroffWarnsOfNothing) {
    std::string output;
    int status = runProgram({"groff", "-man", "-ww", "-z", kPage}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
}

TEST(ManualPageTest, ManRendersIt) {
    std::string output;
    int status = runProgram({"env", "MANWIDTH=80", "LC_ALL=C.UTF-8", "man", "-l", kPage}, &output);
    ASSERT_EQ(status, 0) << output;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "THE SCREEN", "SUBCOMMANDS", "EXIT STATUS",
                                "ENVIRONMENT", "FILES", "EXAMPLES"})
        EXPECT_NE(output.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    EXPECT_TRUE(std::regex_search(output, std::regex("\n +tavix +- +catalogue +disks +and +directories")))
        << output.substr(0, 400);
}

// The page as plain text on one long line per paragraph, so that no word
// is broken or hyphenated.
std::string renderedText() {
    std::string output;
    runProgram({"groff", "-man", "-Tascii", "-P-c", "-P-b", "-P-u", "-rLL=1000n", "-rHY=0", kPage}, &output);
    return output;
}

std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST(ManualPageTest, EveryOptionAndVariableOfTheHelpTextsIsDocumented) {
    std::string help, all;
    ASSERT_EQ(runProgram({TAVIX_BINARY, "--help"}, &help), 0);
    all = help;
    for (const char* subcommand : {"find", "list", "read"}) {
        std::string text;
        ASSERT_EQ(runProgram({TAVIX_BINARY, subcommand, "--help"}, &text), 0) << subcommand;
        all += text;
    }
    std::set<std::string> named = matches(all, std::regex("--[a-z][a-z-]*|TAVIX_[A-Z_]+|\\bCOMSPEC\\b"));
    for (const char* subcommand : {"tavix find", "tavix list", "tavix read"}) named.insert(subcommand);
    ASSERT_GT(named.size(), 10u);  // the help texts were read
    std::string page = renderedText();
    ASSERT_FALSE(page.empty());
    for (const std::string& name : named) EXPECT_NE(page.find(name), std::string::npos) << name;
}

}  // namespace
