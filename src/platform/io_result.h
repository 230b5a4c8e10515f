// The pending I/O result: a failed file, directory or device operation leaves
// the DOS error code that its message text expects, and the next
// reportIoError takes it (taking clears it).
#pragma once

enum DosCode {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpenFiles = 4,
    kDosAccessDenied = 5,
    kDosInvalidDrive = 15,
    kDosNoMoreFiles = 18,
    kDosReadError = 100,
    kDosDiskFull = 101,
    kDosWriteProtected = 150,
    kDosDriveNotReady = 152,
    kDosWriteFault = 160,
    // A number that cannot be read from a text file: a code without a text
    // of its own ("Unrecognized Error").
    kDosInvalidNumber = 106,
};

// Records a failure; a later one replaces an earlier one not yet taken.
void setIoResult(int code);
// The pending code, cleared by taking it.
int takeIoResult();
int peekIoResult();

// The DOS code for a host errno value.
int dosCodeFromErrno(int err);
