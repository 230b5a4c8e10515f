#include "platform/host/io_result.h"

#include <cerrno>

namespace {

int pendingCode = 0;

// Every code that has a text of its own, with its text.
struct DosErrorText {
    DosCode code;
    const char* text;
};

constexpr DosErrorText kDosErrorTexts[] = {
    {kDosFileNotFound, "File not found"},
    {kDosPathNotFound, "Path not found"},
    {kDosTooManyOpenFiles, "Too many open files"},
    {kDosAccessDenied, "Access denied"},
    {kDosInvalidDrive, "Invalid drive"},
    {kDosReadError, "Disk read error"},
    {kDosDiskFull, "Disk write error - Disk Full ?"},
    {kDosWriteProtected, "Disk is write protected"},
    {kDosUnknownUnit, "Unknown unit"},
    {kDosDriveNotReady, "Drive not ready"},
    {kDosUnknownCommand, "Unkown command"},
    {kDosCrcError, "CRC error in data"},
    {kDosBadRequestLength, "Bad drive request structure length"},
    {kDosSeekError, "Disk seek error"},
    {kDosUnknownMedia, "Unknown media type"},
    {kDosSectorNotFound, "Sector not found"},
    {kDosOutOfPaper, "Printer out of paper"},
    {kDosWriteFault, "Device write fault"},
    {kDosReadFault, "Device read fault"},
    {kDosHardwareFailure, "Hardware failure"},
    {kDosDivisionByZero, "Division by zero"},
};

// One entry a code: the codes strictly ascending.
constexpr bool oneEntryPerCode() {
    for (size_t i = 1; i < sizeof(kDosErrorTexts) / sizeof(kDosErrorTexts[0]); ++i)
        if (kDosErrorTexts[i - 1].code >= kDosErrorTexts[i].code) return false;
    return true;
}
static_assert(oneEntryPerCode(), "each DOS code once in the table, in ascending order");

}  // namespace

void setIoResult(int code) { pendingCode = code; }

int takeIoResult() {
    int code = pendingCode;
    pendingCode = 0;
    return code;
}

int peekIoResult() { return pendingCode; }

int dosCodeFromErrno(int err) {
    switch (err) {
    case 0: return kDosOk;
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE: case ENFILE: return kDosTooManyOpenFiles;
    // A symbolic link the program will not follow (O_NOFOLLOW), or a chain
    // of links too long to follow, is refused as DOS refuses what it may not
    // open; so is a descriptor that is closed or not open for the operation
    // (standard output closed, `>&-`), as DOS refuses a write to a handle
    // opened for reading.
    case EACCES: case EPERM: case EISDIR: case ELOOP: case EBADF: return kDosAccessDenied;
    case EIO: return kDosReadError;
    case ENOSPC: case EDQUOT: return kDosDiskFull;
    case EROFS: return kDosWriteProtected;
    case ENXIO: case ENODEV: case ENOMEDIUM: return kDosDriveNotReady;
    default: return 1000 + err;  // no text of its own: "Unrecognized Error"
    }
}

std::string_view dosErrorText(int code) {
    for (const DosErrorText& entry : kDosErrorTexts)
        if (entry.code == code) return entry.text;
    return "Unrecognized Error";
}
