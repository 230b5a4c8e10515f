/*
 * Keeps one pending error code for the whole process and turns host errno values into the DOS
 * codes that callers can record in it.
 */
#include "platform/io_result.h"

#include <cerrno>

namespace {
int pendingCode = 0;
}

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
    case EACCES: case EPERM: case EISDIR: return kDosAccessDenied;
    case EIO: return kDosReadError;
    case ENOSPC: case EDQUOT: return kDosDiskFull;
    case EROFS: return kDosWriteProtected;
    case ENXIO: case ENODEV: case ENOMEDIUM: return kDosDriveNotReady;
    // The offset keeps unmapped values clear of the DOS codes: errno 22 gives 1022, not 22.
    default: return 1000 + err;  // no text of its own: "Unrecognized Error"
    }
}
