// The printer channel: the status rule, the 128-byte buffer, and a failed
// send that stays pending, drops later writes and keeps what the printer did
// not take for the next send.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/io_result.h"
#include "platform/files/printer.h"
#include "print/printer_channel.h"
#include "support/harness.h"
#include "support/printer_setting.h"
#include "support/temp_dir.h"

namespace {

TEST(PrinterChannelTest, TheStatusByteTellsPrintedFromFailed) {
    struct Case {
        uint8_t status;
        int code;
    } cases[] = {
        {0x90, 0},    // selected, not busy
        {0x10, 0},    // selected
        {0x30, 0},    // selected, out of paper: still printed
        {0x00, 0},    // nothing set
        {0x08, 8},    // I/O error
        {0x01, 1},    // time-out
        {0x80, 128},  // not busy but not selected
        {kPrinterWriteFailed, 160},
    };
    for (const Case& c : cases) EXPECT_EQ(printerErrorCode(c.status), c.code) << int(c.status);
}

TEST(PrinterChannelTest, OpeningBindsPortZeroWithAnEmptyBuffer) {
    resetProgramState();
    openPrinterChannel();
    EXPECT_EQ(printerChannel.port, 0);
    EXPECT_STREQ(printerChannel.name, "LPT1");
    EXPECT_EQ(printerChannel.count, 0);
    EXPECT_TRUE(printerChannel.open);
}

TEST(PrinterChannelTest, WritesLongerThanTheBufferArriveWholeAndInOrder) {
    resetProgramState();
    TempDir dir;
    PrinterSetting printer(dir.file("out.prn"));
    std::string text;
    for (int i = 0; i < 100; ++i) text += std::to_string(i) + ",";
    printerWrite(text);
    EXPECT_EQ(printerChannel.count, 0);  // sent at the end of the write
    printerWriteChar('!');
    printerWriteLineEnd();
    endPrinterJob();
    EXPECT_EQ(dir.read("out.prn"), text + "!\r\n");
    EXPECT_EQ(takeIoResult(), 0);
}

TEST(PrinterChannelTest, AFailedSendStaysPendingAndItsCharactersGoFirstOnceTaken) {
    resetProgramState();
    TempDir dir;
    PrinterSetting printer("/dev/full");
    printerWrite("ABC");
    EXPECT_EQ(peekIoResult(), 160);
    EXPECT_EQ(printerChannel.count, 3);
    printerWrite("DEF");  // does nothing while the error is pending
    EXPECT_EQ(printerChannel.count, 3);
    EXPECT_EQ(takeIoResult(), 160);
    endPrinterJob();

    printer.set(dir.file("out.prn"));
    printerWrite("GHI");
    endPrinterJob();
    EXPECT_EQ(dir.read("out.prn"), "ABCGHI");
    EXPECT_EQ(printerChannel.count, 0);
    EXPECT_EQ(takeIoResult(), 0);
}

}  // namespace
