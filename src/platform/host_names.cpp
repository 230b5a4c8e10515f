#include "platform/host_names.h"

#include <dirent.h>

#include "platform/cp437.h"
#include "screen/text_helpers.h"

std::string hostNameToCp437(std::string_view hostName) {
    std::string out;
    out.reserve(hostName.size());
    size_t pos = 0;
    while (pos < hostName.size()) {
        char32_t ch = decodeUtf8(hostName, pos);
        int code = ch >= 32 ? cp437FromUnicode(ch) : -1;
        out += code < 0 || code == 127 ? '_' : static_cast<char>(code);
    }
    return out;
}

std::string dosNameToHost(std::string_view dosName) { return cp437ToUtf8(dosName); }

bool findHostName(const std::string& hostDir, std::string_view dosName, std::string& hostName) {
    DIR* dir = opendir(hostDir.c_str());
    if (!dir) return false;
    std::string wanted = upperAscii(dosName);
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (upperAscii(hostNameToCp437(name)) == wanted) {
            hostName = std::string(name);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}
