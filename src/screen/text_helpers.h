// The string helpers every screen uses. Texts are byte strings in code page
// 437 with a declared maximum length; longer values are cut. Cutting and
// upper-casing are the host layer's (platform/host/dos_text.h), here for every
// screen too.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/dos_text.h"

// The text followed by 80 blanks, cut to its first `width` characters.
std::string padRight(std::string_view text, int width);
// Blanks put in front until the text is at least `width` long.
std::string padLeft(std::string_view text, int width);
// `count` copies of the character (none for a count below 1).
std::string repeated(char c, int count);
// A directory path for a field `width` cells wide: the whole path when it
// fits, else "..." and its last width - 3 characters. The end of a path is
// what tells two directories apart (their own names), so two siblings never
// look the same, as they would with the path's start alone.
std::string fitPath(std::string_view path, int width);
