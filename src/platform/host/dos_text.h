// Texts as the program holds them: byte strings in code page 437 with a
// declared maximum length (longer values are cut), in which only a to z have
// capitals, as in the DOS runtime's upper-casing.
#pragma once

#include <string>
#include <string_view>

// The character in capitals: a to z only; every other code stays.
constexpr char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// The text with a to z in capitals.
std::string upperAscii(std::string_view text);
// A copy cut to 80 characters with a to z in capitals.
std::string upperCased(std::string_view text);
// The text cut to at most `maxLen` characters.
std::string cutText(std::string_view text, size_t maxLen);
