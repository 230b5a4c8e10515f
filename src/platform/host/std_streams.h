// Standard output and standard error, for the subcommands and the messages
// given before the screen starts.
//
// Standard output is buffered here and written in large blocks; standard
// error is written at the end of every call, so that a message or a progress
// line shows at once. A write that fails is remembered: nothing more is
// written to that stream, and the caller ends with status 2. SIGPIPE is held
// back around every write, so that a reader that went away (`tavix find |
// head`) shows as a failed write with EPIPE, never as a signal that ends the
// program in the middle of a line.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

enum class StdStream { Out, Err };

// How a stream's writes have gone.
enum class StreamState {
    Good,
    ReaderGone,  // the pipe's reader has closed it: the program ends quietly
    Failed,      // any other failure (a full disk, an I/O error)
};

// Appends the text to the stream. On standard error (messages, which may
// quote a file name, a setting or a parameter from anyone) every control
// character but the line feed is written as its code page 437 glyph, as the
// text output shows it, so that no escape sequence reaches the terminal.
void stdWrite(StdStream stream, std::string_view text);
// Appends terminal control codes as they are (the progress line's carriage
// return and erase to the end of the line).
void stdWriteControls(StdStream stream, std::string_view codes);
// Writes what the stream's buffer holds.
void stdFlush(StdStream stream);
StreamState stdState(StdStream stream);
// The DOS code of the failure that stopped the stream (for its text).
int stdFailureCode(StdStream stream);
// Whether the stream is a terminal.
bool stdIsTerminal(StdStream stream);

// The caller has said what the failure of the stream means (the read
// command, whose catalog was saved before its output failed): the ending
// neither reports it again nor changes the status for it.
void acceptStdFailure(StdStream stream);

// Flushes both streams and gives the exit status the program ends with:
// `status`, or 2 when standard output could not be written (and the failure
// was not accepted), after a message on standard error unless the reader
// merely went away.
int finishStdStreams(int status);

// At start-up: a standard descriptor (input, output, error) that is not
// open gets /dev/null in its place, so that no file the program opens takes
// its number and receives what is meant for the stream; the stream then
// counts as failed (EBADF, "Access denied") from the start.
void guardStdDescriptors();

// write(2) with SIGPIPE held back: a reader that has gone away gives EPIPE
// here (or, gone while the write waited, a write part done), and the signal
// the write raised is taken before it could end the program. errno as write
// left it.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t length);

// Back to the state at program start (tests): standard output and error on
// descriptors 1 and 2, nothing buffered, nothing failed.
void resetStdStreams();
// Sends a stream to another descriptor (tests).
void redirectStdStream(StdStream stream, int fd);
