// The pending I/O result: a failed file, directory or device operation leaves
// the DOS error code that its message text expects, and the next
// reportIoError takes it (taking clears it).
#pragma once

#include <string_view>

enum DosCode {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpenFiles = 4,
    kDosAccessDenied = 5,
    kDosInvalidDrive = 15,
    kDosNoMoreFiles = 18,          // the end of a directory search; never reported
    kDosReadError = 100,
    kDosDiskFull = 101,
    // A number that cannot be read from a text file: a code without a text
    // of its own ("Unrecognized Error").
    kDosInvalidNumber = 106,
    kDosWriteProtected = 150,
    kDosUnknownUnit = 151,
    kDosDriveNotReady = 152,
    kDosUnknownCommand = 153,
    kDosCrcError = 154,
    kDosBadRequestLength = 155,
    kDosSeekError = 156,
    kDosUnknownMedia = 157,
    kDosSectorNotFound = 158,
    kDosOutOfPaper = 159,
    kDosWriteFault = 160,
    kDosReadFault = 161,
    kDosHardwareFailure = 162,
    kDosDivisionByZero = 200,
};

// Records a failure; a later one replaces an earlier one not yet taken.
void setIoResult(int code);
// The pending code, cleared by taking it.
int takeIoResult();
int peekIoResult();

// The DOS code for a host errno value.
int dosCodeFromErrno(int err);

// The message text of a DOS error code, as the runtime words it
// ("Unrecognized Error" for a code without one).
std::string_view dosErrorText(int code);
