/*
 * Makes cut and upper-cased copies of byte strings; upperCased cuts first, so that no more than 80
 * characters are copied and converted.
 */
#include "platform/host/dos_text.h"

#include <algorithm>

std::string cutText(std::string_view text, size_t maxLen) {
    return std::string(text.substr(0, std::min(text.size(), maxLen)));
}

std::string upperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperChar(c);
    return result;
}

std::string upperCased(std::string_view text) { return upperAscii(text.substr(0, std::min<size_t>(text.size(), 80))); }
