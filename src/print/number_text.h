// Numbers typed by the user (print columns and widths, the bytes of the
// printer set-up string): leading blanks, an optional sign, then decimal
// digits, or hexadecimal digits after a "$".
#pragma once

#include <cstdint>
#include <string_view>

// True with the value when the whole text is such a number; false, with
// `value` 0, for anything else (an empty text, a stray character, more than
// 32 bits of digits).
bool numberFromText(std::string_view text, long long& value);
// The same, as a signed 16-bit number: a value outside -32768 to 32767 is
// no number either.
bool int16FromText(std::string_view text, int16_t& value);
