// The printer channel: the text stream to the first printer port ("LPT1"),
// opened once at start-up and never closed. Text written to it collects in a
// 128-byte buffer, which is sent when it is full and at the end of every
// write (a text, a character or a line end).
//
// A send that fails leaves its error code as the pending I/O result; while
// that is pending, writes do nothing, and the buffer keeps the characters
// the printer did not take, so that once reportIoError has taken the error
// the next write sends them first.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int kPrinterBufferSize = 128;

struct PrinterChannel {
    int port = 0;               // only port 0 is used
    const char* name = "LPT1";  // ports 0, 1, 2 are LPT1, LPT2, LPT3
    char buffer[kPrinterBufferSize];
    int count = 0;              // characters held
    bool open = false;
};
extern PrinterChannel printerChannel;

// Binds the channel to port 0 with an empty buffer; does nothing at the
// device and cannot fail.
void openPrinterChannel();

void printerWrite(std::string_view text);
void printerWriteChar(char c);
// Carriage return and line feed.
void printerWriteLineEnd();

// The error code a printer status byte means: 0 when the character was
// printed (the selected bit set, or a status of 0), else the status itself.
int printerErrorCode(uint8_t status);
