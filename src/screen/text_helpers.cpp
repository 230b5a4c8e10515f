#include "screen/text_helpers.h"

#include <algorithm>

std::string cutText(std::string_view text, size_t maxLen) {
    return std::string(text.substr(0, std::min(text.size(), maxLen)));
}

char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperChar(c);
    return result;
}

std::string upperCased(std::string_view text) { return upperAscii(text.substr(0, std::min<size_t>(text.size(), 80))); }

std::string padRight(std::string_view text, int width) {
    if (width <= 0) return {};
    std::string result(text);
    result.append(80, ' ');
    result.resize(std::min(result.size(), static_cast<size_t>(width)));
    return result;
}

std::string padLeft(std::string_view text, int width) {
    if (width > 255) width = 255;
    if (static_cast<int>(text.size()) >= width) return std::string(text);
    return std::string(static_cast<size_t>(width) - text.size(), ' ') + std::string(text);
}
