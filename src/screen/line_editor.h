// The one input field of the program. Edits the text in place at the
// cursor's position, always inserting, and ends on Enter, Esc, PgUp (or
// Ctrl-A) or PgDn (or Ctrl-B). A field longer than 40 is two rows of 40
// cells; for it the caller first sets the text window to exactly those rows.
#pragma once

#include <cstdint>
#include <string>

// The key that ended the last editLine: 13 Enter, 27 Esc, 1 PgUp/Ctrl-A,
// 2 PgDn/Ctrl-B. After Esc the text is the one character 27.
extern uint8_t lastEditKey;

void editLine(std::string& text, int maxLen);
