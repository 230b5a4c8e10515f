// The host printer: a path appended to, or a command fed on its standard
// input; one job from the first bytes to endPrinterJob; failures as the
// status that reads "Device write fault"; never SIGPIPE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/printer.h"
#include "support/printer_setting.h"
#include "support/temp_dir.h"

namespace {

uint8_t send(std::string_view bytes, size_t* acceptedOut = nullptr) {
    size_t accepted = 0;
    uint8_t status = printerPortWrite(bytes.data(), bytes.size(), accepted);
    if (acceptedOut) *acceptedOut = accepted;
    return status;
}

// More than a pipe holds, so that a command that does not read makes the
// sender wait and then fail.
const std::string kLarge(300 * 1024, 'x');

TEST(HostPrinterTest, NoSettingAndNoLpIsNoPrinter) {
    PrinterSetting printer;
    TempDir emptyPath;
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", emptyPath.path().c_str(), 1);
    EXPECT_FALSE(printerDestination().present);
    EXPECT_FALSE(printerIsReady());
    EXPECT_EQ(send("A"), kPrinterWriteFailed);
    EXPECT_FALSE(printerJobOpen());
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(HostPrinterTest, ReadinessOfPathsAndCommands) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string setting;
        bool ready;
    } cases[] = {
        {dir.file("out.prn"), true},
        {dir.file("missing-dir/out.prn"), false},
        {dir.path(), false},           // a directory
        {dir.file("fifo"), false},     // a FIFO nobody reads: not ready, and no wait
        {"|cat", true},
        {"|  cat -u", true},
        // A command is the shell's to run: what it makes of one (a setting
        // in front, a built-in, a program it cannot find) shows at the end of
        // the job.
        {"|FOO=1 cat > /dev/null", true},
        {"|exec cat", true},
        {"|no-such-program-for-tavix", true},
        {"|", false},
        {"|  ", false},
    };
    PrinterSetting printer;
    for (const Case& c : cases) {
        printer.set(c.setting);
        EXPECT_EQ(printerIsReady(), c.ready) << c.setting;
    }
}

TEST(HostPrinterTest, APathGetsEachJobAppended) {
    TempDir dir;
    dir.write("out.prn", "before|");
    PrinterSetting printer(dir.file("out.prn"));
    EXPECT_EQ(send("first job"), kPrinterPrinted);
    EXPECT_TRUE(printerJobOpen());
    EXPECT_EQ(send("\f"), kPrinterPrinted);
    EXPECT_TRUE(endPrinterJob());
    EXPECT_FALSE(printerJobOpen());
    EXPECT_EQ(send("second\f"), kPrinterPrinted);
    EXPECT_TRUE(endPrinterJob());
    EXPECT_EQ(dir.read("out.prn"), "before|first job\fsecond\f");
    EXPECT_TRUE(endPrinterJob());  // no job open
}

TEST(HostPrinterTest, ACommandReadsTheWholeJobOnItsInput) {
    TempDir dir;
    PrinterSetting printer("|cat > '" + dir.file("job.txt") + "'");
    size_t accepted = 0;
    EXPECT_EQ(send(kLarge, &accepted), kPrinterPrinted);
    EXPECT_EQ(accepted, kLarge.size());
    EXPECT_EQ(send("end\f"), kPrinterPrinted);
    EXPECT_TRUE(endPrinterJob());
    EXPECT_EQ(dir.read("job.txt"), kLarge + "end\f");
}

TEST(HostPrinterTest, EveryJobStartsTheCommandAgain) {
    TempDir dir;
    PrinterSetting printer("|cat >> '" + dir.file("jobs.txt") + "'; echo '<end>' >> '" + dir.file("jobs.txt") + "'");
    EXPECT_EQ(send("one"), kPrinterPrinted);
    EXPECT_TRUE(endPrinterJob());
    EXPECT_EQ(send("two"), kPrinterPrinted);
    EXPECT_TRUE(endPrinterJob());
    EXPECT_EQ(dir.read("jobs.txt"), "one<end>\ntwo<end>\n");
}

TEST(HostPrinterTest, ACommandThatEndsWithoutReadingFailsTheSendAndNeverKillsTheProgram) {
    PrinterSetting printer("|false");
    size_t accepted = 0;
    EXPECT_EQ(send(kLarge, &accepted), kPrinterWriteFailed);
    EXPECT_LT(accepted, kLarge.size());
    EXPECT_EQ(send("more"), kPrinterWriteFailed);  // still alive, still failing
    EXPECT_FALSE(endPrinterJob());
}

TEST(HostPrinterTest, ACommandThatReadsAllAndFailsFailsTheJobsEnd) {
    PrinterSetting printer("|cat > /dev/null; exit 3");
    EXPECT_EQ(send("listing\f"), kPrinterPrinted);
    EXPECT_FALSE(endPrinterJob());
}

TEST(HostPrinterTest, AWriteThePathRefusesFails) {
    PrinterSetting printer("/dev/full");
    ASSERT_TRUE(printerIsReady());
    EXPECT_EQ(send("A"), kPrinterWriteFailed);
}

TEST(HostPrinterTest, TheCommandIsKeptAwayFromTheTerminal) {
    TempDir dir;
    std::string out = dir.file("where.txt");
    // Its output and errors go to /dev/null, and it leads a session of its
    // own (so it has no controlling terminal to read keys from): the shell
    // writes where its fds 1 and 2 lead, its session id and its process id.
    PrinterSetting printer("|cat > /dev/null; a=$(readlink /proc/$$/fd/1); b=$(readlink /proc/$$/fd/2); "
                           "s=$(cut -d' ' -f6 /proc/$$/stat); echo \"$a $b $s $$\" > '" + out + "'");
    EXPECT_EQ(send("x"), kPrinterPrinted);
    EXPECT_TRUE(endPrinterJob());
    std::istringstream words(dir.read("where.txt"));
    std::string out1, out2, session, pid;
    words >> out1 >> out2 >> session >> pid;
    EXPECT_EQ(out1, "/dev/null");
    EXPECT_EQ(out2, "/dev/null");
    EXPECT_FALSE(pid.empty());
    EXPECT_EQ(session, pid);
}

TEST(HostPrinterTest, ACommandThatTakesNothingFailsTheSendAfterTheTimeOut) {
    PrinterSetting printer("|sleep 1");
    setPrinterTimeoutMs(100);
    EXPECT_EQ(send(kLarge), kPrinterWriteFailed);
    // The end does not wait past the time-out either; the command is left to
    // finish on its own.
    endPrinterJob();
    EXPECT_FALSE(printerJobOpen());
}

}  // namespace
