// The first printer: the destination TAVIX_PRINTER names, a file or device
// path (a listing is appended) or "|" and a command that receives a listing
// on its standard input. Without the setting it is "|lp" when lp is on the
// PATH, and otherwise there is no printer.
//
// Bytes reach the printer as the PC's printer port takes characters: each
// send returns a status byte. The first bytes sent after a job has ended
// begin a new job (the path opened for appending, or the command started);
// endPrinterJob ends it, so that every listing is one job of its own.
//
// A command runs in a session of its own, away from the terminal: its
// standard input is the listing, its standard output and error go to
// /dev/null, so it can neither wait for the user's keys nor write over the
// program's screen. A command that exits before it has read everything
// makes the next send fail; it never stops the program (no SIGPIPE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PrinterDestination {
    bool present;         // false: no printer at all
    bool isCommand;       // "|command"
    std::string target;   // the path, or the command without its "|"
};

PrinterDestination printerDestination();
// Ready: the path can be opened for appending, or, for a command, the shell
// that runs it can be: what the command's text means (a setting in front of
// it, a built-in, a program on the PATH or not) is the shell's to decide,
// and a command that fails shows as a failed job at its end. A command of
// blanks alone is not ready.
bool printerIsReady();

// The bits of the printer status byte.
constexpr uint8_t kPrinterTimeOut = 0x01;
constexpr uint8_t kPrinterIoError = 0x08;
constexpr uint8_t kPrinterSelected = 0x10;
constexpr uint8_t kPrinterOutOfPaper = 0x20;
constexpr uint8_t kPrinterAcknowledge = 0x40;
constexpr uint8_t kPrinterNotBusy = 0x80;
// The status of bytes printed: selected and not busy.
constexpr uint8_t kPrinterPrinted = kPrinterSelected | kPrinterNotBusy;
// The status of a send that failed (the destination refused the bytes, the
// command had ended, or nothing took them within the time-out): it lacks the
// selected bit, so the sender takes it as an error, and as an error code it
// is 160, "Device write fault".
constexpr uint8_t kPrinterWriteFailed = 160;

// Sends the bytes, beginning a job when none is open. `accepted` is the
// number of bytes the destination took: all of them when the status is
// kPrinterPrinted, fewer after a failure.
uint8_t printerPortWrite(const char* data, size_t length, size_t& accepted);
// Ends the job: the path is closed, or the command's input ended and the
// command waited for (up to the time-out; one that is still running then is
// left to finish on its own). False when closing failed or the command
// ended with a failure (a non-zero exit, or killed). True when no job was
// open.
bool endPrinterJob();
bool printerJobOpen();

// How long a send waits for the destination to take bytes, and the end of a
// job for the command to finish: 30 seconds unless a test sets another.
void setPrinterTimeoutMs(int ms);

// Asked over and over (every few milliseconds) while a send waits for the
// destination and while the end of a job waits for the command: true ends
// the wait at once, the send failing as after the time-out and the command
// left to finish on its own. Set by the listing (Esc ends the wait).
extern bool (*printerWaitEnded)();
