/*
 * Fits byte strings to the cell widths of screen fields, returning new strings and keeping no
 * state.
 */
#include "screen/text_helpers.h"

#include <algorithm>

std::string padRight(std::string_view text, int width) {
    if (width <= 0) return {};
    std::string result(text);
    // At most 80 blanks are added, so "AB" padded to 100 comes back 82 long.
    result.append(80, ' ');
    result.resize(std::min(result.size(), static_cast<size_t>(width)));
    return result;
}

std::string padLeft(std::string_view text, int width) {
    if (width > 255) width = 255;
    if (static_cast<int>(text.size()) >= width) return std::string(text);
    return std::string(static_cast<size_t>(width) - text.size(), ' ') + std::string(text);
}

std::string repeated(char c, int count) { return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string(); }

std::string fitPath(std::string_view path, int width) {
    if (width <= 0) return {};
    size_t cells = static_cast<size_t>(width);
    if (path.size() <= cells) return std::string(path);
    if (cells <= 3) return std::string(path.substr(0, cells));
    // At width 10, "C:\GAMES\CHESS\A" becomes "...CHESS\A"; widths up to 3 have no room for dots
    // and a tail.
    return "..." + std::string(path.substr(path.size() - (cells - 3)));
}
