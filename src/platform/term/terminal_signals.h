// The terminal's safety net: the modes it had before the program took it,
// the sequence that gives back its screen, cursor and colours, and the
// signal handlers that use them. Termination, hang-up, interrupt and the
// fatal faults give the terminal back before the program ends; a stop gives
// it back until the program continues; a resize and a continue wake the
// terminal backend's wait through a pipe. The handlers use only
// async-signal-safe calls (write, tcsetattr, sigaction, raise).
#pragma once

#include <csignal>
#include <cstddef>

// News for the backend, set by the handlers.
extern volatile sig_atomic_t resizePending;
extern volatile sig_atomic_t continuedPending;
// True while the program (not a child it runs) has the terminal in its own
// mode, so that a dying program must give it back.
extern volatile sig_atomic_t terminalTaken;

// The modes of standard input and output, kept to be put back; false when
// they cannot be read.
bool saveTerminalModes();
void restoreTerminalModes();

// The bytes written to the terminal when it is given back (built from the
// terminal's description at start-up, with bracketed paste switched off;
// what does not fit is left out).
void clearRestoreSequence();
void appendRestoreSequence(const char* bytes, size_t length);

// The pipe through which the handlers wake the backend's wait for input.
bool openWakePipe();
void closeWakePipe();
int wakeFd();  // the end to poll
void drainWakePipe();

// Installed before curses starts, so that it leaves these signals alone; a
// signal the program was started ignoring (hang-up, interrupt, stop...)
// stays ignored.
void installSignalHandlers();
void removeSignalHandlers();

// Writes the restore sequence and puts the saved modes back, if the program
// has the terminal; safe in a signal handler.
void giveTerminalBack();
