/*
 * Moves text to the printer port through one shared channel. The three public writes all end in
 * writeBytes, which fills the buffer and has sendBuffer empty it; the port's status byte comes
 * back through printerErrorCode as an I/O result.
 */
#include "print/printer_channel.h"

#include <algorithm>
#include <cstring>

#include "platform/host/io_result.h"
#include "platform/files/printer.h"

PrinterChannel printerChannel;

namespace {

// Sends what the buffer holds. The characters the printer took leave the
// buffer; on an error the rest stays, and the code is left pending.
bool sendBuffer() {
    PrinterChannel& channel = printerChannel;
    if (channel.count == 0) return true;
    size_t accepted = 0;
    uint8_t status = printerPortWrite(channel.buffer, static_cast<size_t>(channel.count), accepted);
    // Keeps the copy and the new count below from going negative if the port reports more than it
    // was given.
    accepted = std::min(accepted, static_cast<size_t>(channel.count));
    int code = printerErrorCode(status);
    if (code == 0) accepted = static_cast<size_t>(channel.count);
    // The ranges can overlap, hence memmove: with 10 held and 4 taken, the last 6 move to the
    // front.
    std::memmove(channel.buffer, channel.buffer + accepted, static_cast<size_t>(channel.count) - accepted);
    channel.count -= static_cast<int>(accepted);
    if (code == 0) return true;
    setIoResult(code);
    return false;
}

void writeBytes(const char* data, size_t length) {
    PrinterChannel& channel = printerChannel;
    if (peekIoResult() != 0) return;  // an error not yet taken
    while (length > 0) {
        // A successful send leaves count at 0, so room is never 0 here. From an empty buffer, 300
        // characters go out as 128, 128 and 44.
        if (channel.count == kPrinterBufferSize && !sendBuffer()) return;
        size_t room = static_cast<size_t>(kPrinterBufferSize - channel.count);
        size_t n = std::min(room, length);
        std::memcpy(channel.buffer + channel.count, data, n);
        channel.count += static_cast<int>(n);
        data += n;
        length -= n;
    }
    sendBuffer();
}

}  // namespace

void openPrinterChannel() {
    printerChannel.port = 0;
    printerChannel.name = "LPT1";
    printerChannel.count = 0;
    printerChannel.open = true;
}

void printerWrite(std::string_view text) { writeBytes(text.data(), text.size()); }

void printerWriteChar(char c) { writeBytes(&c, 1); }

void printerWriteLineEnd() { writeBytes("\r\n", 2); }

int printerErrorCode(uint8_t status) {
    // The selected bit outweighs any other bit set with it.
    if ((status & kPrinterSelected) || status == 0) return 0;
    return status;
}
