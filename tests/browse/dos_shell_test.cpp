/*
 * Tests how the shell commands find their program and what they do to the screen. Names are looked
 * up in the real environment of the test process, so the tests set the variables they depend on
 * first. The program chosen goes to a HeadlessBackend, which records it with its arguments and the
 * screen at that moment, and answers with a result the test has picked. The dosShell tests compare
 * that screen, and the one left afterwards, with a copy taken beforehand.
 */
#include "browse/dos_shell.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "browse/browse_fixture.h"
#include "browse/browse_screen.h"
#include "platform/term/console.h"
#include "screen/colors.h"
#include "screen/messages.h"
#include "screen/text_screen.h"
#include "screen/text_window.h"

namespace {

// Sets or (with none) removes an environment variable for one test.
void setVariable(const char* name, std::optional<std::string> value) {
    // An empty string is not the same as no value: the first leaves a variable with nothing in it,
    // the second leaves no variable. The 1 makes setenv replace a value that is already there.
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

std::vector<Cell> screenCells() { return std::vector<Cell>(cellMemory, cellMemory + kScreenCells); }

TEST(EnvUpperCaseTest, EveryCodeMapsAsDosUpperCasesNames) {
    // Codes 129 to 167 and their capitals.
    const uint8_t accented[][2] = {
        {129, 154}, {130, 144}, {131, 65},  {132, 142}, {133, 65},  {134, 143}, {135, 128}, {136, 69},
        {137, 69},  {138, 69},  {139, 73},  {140, 73},  {141, 73},  {142, 142}, {143, 143}, {144, 144},
        {145, 146}, {146, 146}, {147, 79},  {148, 153}, {149, 79},  {150, 85},  {151, 85},  {152, 89},
        {153, 153}, {154, 154}, {155, 155}, {156, 156}, {157, 157}, {158, 158}, {159, 159}, {160, 65},
        {161, 73},  {162, 79},  {163, 85},  {164, 165}, {165, 165}, {166, 65},  {167, 79},
    };
    // The table is laid down in three layers, each overwriting the one before: every code as
    // itself, then a to z less 32 (97 becomes 65), then the accented pairs. Code 128 and those
    // from 168 up keep the first layer.
    uint8_t expected[256];
    for (int c = 0; c < 256; ++c) expected[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) expected[c] = static_cast<uint8_t>(c - 32);
    for (const auto& pair : accented) expected[pair[0]] = pair[1];
    for (int c = 0; c < 256; ++c) EXPECT_EQ(envUpperCase(static_cast<uint8_t>(c)), expected[c]) << "code " << c;
}

TEST(GetEnvValueTest, TheNameIsUpperCasedAndComparedWithTheStoredNamesAsTheyStand) {
    setVariable("COMSPEC", "/opt/tsh");
    setVariable("tavixsmall", "found");
    setVariable("TAVIXEQ", "a=b");
    // The hex escape ends at the T, which is no hex digit. 0x90 is 144, the capital the table
    // above gives for 130 (0x82), so a small é in the requested name has to lead here.
    setVariable("TAVIX\x90T", "accented");  // TAVIXÉT
    setVariable("TAVIXEMPTY", "");
    struct Case { const char* name; const char* value; };
    const Case cases[] = {
        {"comspec", "/opt/tsh"},        // found under its capitals
        {"COMSPEC", "/opt/tsh"},
        {"Comspec=", "/opt/tsh"},        // an "=" of its own is not doubled
        {"COMSPE", ""},                  // a name is matched up to its "="
        {"tavixsmall", ""},              // stored in small letters: never found
        {"TAVIXSMALL", ""},
        {"taviXeq", "a=b"},              // the value runs to the end of the string
        {"tavix\x82t", "accented"},      // é upper-cases to É
        {"TAVIXEMPTY", ""},
        {"TAVIXUNSET", ""},
        {"", ""},
    };
    // An unset variable and an empty one both give an empty string, so the value alone does not
    // tell them apart.
    for (const Case& c : cases) EXPECT_EQ(getEnvValue(c.name), c.value) << "name \"" << c.name << "\"";
    // The environment belongs to the whole process, so names left set would be seen by tests that
    // run later. COMSPEC may stay, as the later tests that depend on it set it themselves.
    unsetenv("tavixsmall");
    unsetenv("TAVIXEQ");
    unsetenv("TAVIX\x90T");
    unsetenv("TAVIXEMPTY");
}

TEST(CommandProcessorTest, ComspecElseShellElseTheHostShell) {
    struct Case { std::optional<std::string> comspec, shell; const char* program; };
    const Case cases[] = {
        {"/opt/tsh", "/bin/bash", "/opt/tsh"},
        {std::nullopt, "/bin/bash", "/bin/bash"},
        {"", "/bin/bash", "/bin/bash"},  // an empty value counts as none
        {std::nullopt, std::nullopt, "/bin/sh"},
        {"", "", "/bin/sh"},
    };
    for (const Case& c : cases) {
        // Both are set or removed in every case, so neither the case before nor a value inherited
        // from the user's session can decide the outcome.
        setVariable("COMSPEC", c.comspec);
        setVariable("SHELL", c.shell);
        EXPECT_EQ(commandProcessor(), c.program) << c.comspec.value_or("(unset)") << " " << c.shell.value_or("(unset)");
    }
}

class ShellExecTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = resetProgramState();
        setVariable("COMSPEC", "/opt/tsh");
    }
    HeadlessBackend* backend = nullptr;
};

TEST_F(ShellExecTest, TheProgramAndItsParametersFromTheCommandLine) {
    struct Case { std::string line; bool viaProcessor; const char* program; std::vector<std::string> args; };
    // Through the processor the line travels as one argument after -c, blanks included. Without it
    // the first word is the program and the rest is split at blanks, a run of them counting as
    // one. The last case shows the cut: of 300 characters 255 are passed on.
    const Case cases[] = {
        {"", true, "/opt/tsh", {}},                   // the interactive processor
        {"", false, "/opt/tsh", {}},                  // an empty line always goes to it
        {"dir /w", true, "/opt/tsh", {"-c", "dir /w"}},
        {"  cp  a b ", false, "cp", {"a", "b"}},
        {std::string(300, 'x'), true, "/opt/tsh", {"-c", std::string(255, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The backend outlives the single case, so its count starts again; otherwise the second
        // case would see 2 runs.
        backend->runs = 0;
        EXPECT_EQ(ShellExec(c.line, c.viaProcessor), 0);
        EXPECT_EQ(backend->runs, 1);
        EXPECT_EQ(backend->ranProgram, c.program);
        EXPECT_EQ(backend->ranArgs, c.args);
    }
}

TEST_F(ShellExecTest, AFailedStartGivesItsDosCode) {
    backend->runResult = 2;
    EXPECT_EQ(ShellExec("", true), 2);
    // Blanks alone name no program: nothing is started.
    backend->runs = 0;
    EXPECT_EQ(ShellExec("   ", false), 2);
    // runResult is still 2, so the return value alone would not show whether a start was tried.
    // The count does.
    EXPECT_EQ(backend->runs, 0);
}

// A screen with something in every cell, row 25 included, and the text
// window as the program's screens leave it.
class DosShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = resetProgramState();
        setVariable("COMSPEC", "/opt/tsh");
        // Letters repeat after 26 cells and attributes after 111. These share no factor, so the
        // same pair comes round again only after 2886 cells, and a screen put back one place off
        // would show.
        for (int i = 0; i < kScreenCells; ++i)
            cellMemory[i] = {static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(0x10 + i % 0x6F)};
        setWindow(1, 1, kScreenColumns, 24);
        setCursorPos(7, 9);
        cursorOff();
        before = screenCells();
    }
    HeadlessBackend* backend = nullptr;
    std::vector<Cell> before;
};

TEST_F(DosShellTest, TheProcessorStartsBelowTheBannerAndTheScreenComesBack) {
    // 0 is a start that worked, 2 and 5 are failures. The rounds share one SetUp, so each begins
    // on the screen the last one left, and anything not put back stands out against the first
    // copy.
    for (int result : {0, 2, 5}) {
        SCOPED_TRACE(result);
        backend->runResult = result;
        backend->runs = 0;
        dosShell();
        EXPECT_EQ(backend->runs, 1);
        EXPECT_EQ(backend->ranProgram, "/opt/tsh");
        EXPECT_TRUE(backend->ranArgs.empty());

        // What the processor started on: the work area cleared in the
        // screen colours, the banner centred on row 1 in light red, the
        // cursor shown on row 2; row 25 is outside the text window.
        const std::vector<Cell>& shown = backend->screenAtRun;
        ASSERT_EQ(shown.size(), static_cast<size_t>(kScreenCells));
        const std::string banner = "Type <EXIT> to return to Tavix";
        uint8_t screenAttr = static_cast<uint8_t>(attrOf(kScreenBackground, kScreenText));
        for (int row = 1; row <= 24; ++row) {
            for (int col = 1; col <= kScreenColumns; ++col) {
                const Cell& cell = shown[static_cast<size_t>((row - 1) * kScreenColumns + col - 1)];
                // The banner has 30 characters and fills columns 26 to 55, with 25 blanks before
                // it. Columns count from 1, hence the col - 26 when indexing the text.
                bool inBanner = row == 1 && col >= 26 && col < 26 + static_cast<int>(banner.size());
                char ch = inBanner ? banner[static_cast<size_t>(col - 26)] : ' ';
                ASSERT_EQ(cell.ch, static_cast<uint8_t>(ch)) << row << "," << col;
                ASSERT_EQ(cell.attr, inBanner ? 12 : screenAttr) << row << "," << col;
            }
        }
        for (size_t i = 24 * kScreenColumns; i < kScreenCells; ++i) EXPECT_EQ(shown[i].ch, before[i].ch) << "cell " << i;
        EXPECT_TRUE(backend->cursorShownAtRun);
        EXPECT_EQ(backend->cursorRowAtRun, 2);
        EXPECT_EQ(backend->cursorColumnAtRun, 1);

        // Afterwards, the error message of a failed start included: the
        // screen cell for cell as it was, the cursor hidden.
        std::vector<Cell> after = screenCells();
        for (int i = 0; i < kScreenCells; ++i) {
            ASSERT_EQ(after[static_cast<size_t>(i)].ch, before[static_cast<size_t>(i)].ch) << "cell " << i;
            ASSERT_EQ(after[static_cast<size_t>(i)].attr, before[static_cast<size_t>(i)].attr) << "cell " << i;
        }
        EXPECT_FALSE(hardwareCursorVisible);
    }
}

class DosShellBrowseTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        setVariable("COMSPEC", "/opt/tsh");
        buildWorkVolume();
    }
};

TEST_F(DosShellBrowseTest, KeyOOfTheBrowseScreenRunsTheProcessorAndTheListWaitsOn) {
    // False means that viewCatalog had not returned when the typed keys, here none, were used up.
    // The screen it was waiting on is the picture for the comparison below.
    ASSERT_FALSE(runsToEnd([] { viewCatalog(); }));
    std::vector<Cell> listShown = screenCells();

    // Program and catalog are set up afresh, so the O key is the only difference between the two
    // runs.
    start();
    buildWorkVolume();
    // Fetched after start(), so that it is the backend the second run uses. The cast gives null
    // for a backend of another kind.
    auto* backend = dynamic_cast<HeadlessBackend*>(consoleBackend());
    ASSERT_NE(backend, nullptr);
    typeKeys("O");
    ASSERT_FALSE(runsToEnd([] { viewCatalog(); }));
    EXPECT_EQ(backend->runs, 1);
    EXPECT_EQ(backend->ranProgram, "/opt/tsh");
    std::vector<Cell> after = screenCells();
    for (int i = 0; i < kScreenCells; ++i) {
        ASSERT_EQ(after[static_cast<size_t>(i)].ch, listShown[static_cast<size_t>(i)].ch)
            << "cell " << i << "\n" << screenDump();
        ASSERT_EQ(after[static_cast<size_t>(i)].attr, listShown[static_cast<size_t>(i)].attr) << "cell " << i;
    }
    EXPECT_FALSE(hardwareCursorVisible);
}

}  // namespace
