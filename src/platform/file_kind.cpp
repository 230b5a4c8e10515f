/*
 * Resolves a DOS name to a host path, sorts it by one stat, and lets writers refuse kinds they
 * must not replace.
 */
#include "platform/file_kind.h"

#include <string>
#include <sys/stat.h>

#include "platform/dos_drives.h"
#include "platform/io_result.h"

FileKind fileKindOf(std::string_view dosName) {
    std::string hostPath;
    if (!resolveDosPath(dosName, ResolvePurpose::Create, hostPath)) return FileKind::Missing;
    struct stat st;
    // Any stat failure counts as Missing, a link to a missing file included.
    if (::stat(hostPath.c_str(), &st) != 0) return FileKind::Missing;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return FileKind::Other;
}

bool replaceableFile(std::string_view dosName) {
    FileKind kind = fileKindOf(dosName);
    // Missing passes even when the name did not resolve, so true does not promise that creating
    // the file will work.
    if (kind == FileKind::Directory || kind == FileKind::Other) {
        setIoResult(kDosAccessDenied);
        return false;
    }
    return true;
}
