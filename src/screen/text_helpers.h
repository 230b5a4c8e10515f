// The string helpers every screen uses. Texts are byte strings in code page
// 437 with a declared maximum length; longer values are cut.
#pragma once

#include <string>
#include <string_view>

// The text cut to at most `maxLen` characters.
std::string cutText(std::string_view text, size_t maxLen);
// A copy cut to 80 characters with a to z in capitals; other codes stay.
std::string upperCased(std::string_view text);
// The same upper-casing without the cut.
std::string upperAscii(std::string_view text);
char upperChar(char c);
// The text followed by 80 blanks, cut to its first `width` characters.
std::string padRight(std::string_view text, int width);
// Blanks put in front until the text is at least `width` long.
std::string padLeft(std::string_view text, int width);
