/*
 * Parses numbers the user types: numberFromText reads sign, base and digits from left to right,
 * and int16FromText narrows its result, with the value at 0 whenever either refuses the text.
 */
#include "print/number_text.h"

namespace {

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool numberFromText(std::string_view text, long long& value) {
    value = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    // Also refuses a bare sign or a bare "$"; "-$10" gets past here and gives -16.
    if (i == text.size()) return false;
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        int digit = digitValue(text[i], hex);
        if (digit < 0) return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        // Tested after each digit, so the 64-bit product cannot wrap however long the text is.
        if (magnitude > 0xFFFFFFFFull) return false;
    }
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

bool int16FromText(std::string_view text, int16_t& value) {
    long long number = 0;
    value = 0;
    if (!numberFromText(text, number) || number < INT16_MIN || number > INT16_MAX) return false;
    value = static_cast<int16_t>(number);
    return true;
}
