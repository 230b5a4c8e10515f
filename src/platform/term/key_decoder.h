// Turns the bytes a terminal sends for the keys typed into the DOS key codes
// the program reads: a character as its code, a key without one as 0 and its
// PC scan code. Pure: no terminal, no clock; the caller reads the bytes and
// decides when the input has gone quiet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct KeyDecodeResult {
    size_t used;   // bytes taken from the front of the input
    bool pending;  // the bytes after `used` begin a sequence not complete yet
};

// Decodes as many complete keys from `bytes` as it can and appends their
// codes to `keys`. A sequence cut off at the end of the buffer is left unused
// and reported as pending, so that the caller can add the bytes that follow
// and call again. With `quiet` (no further byte arrived within the short wait
// after the last one), nothing stays pending: a lone Esc is the Esc key, ESC
// and a letter is Alt with the letter, and any other incomplete sequence is
// dropped.
//
// Sequences that are not keys the program knows (unknown or malformed escape
// sequences, mouse reports, focus events, bracketed-paste markers, Alt with
// anything but a letter) are dropped whole; characters that code page 437
// does not have give nothing.
KeyDecodeResult decodeKeys(std::string_view bytes, bool quiet, std::vector<uint8_t>& keys);

// A paste in bracketed paste mode: the terminal sends the text between
// ESC [ 200 ~ and ESC [ 201 ~. What was seen of it so far, carried from one
// call to the next (a long paste comes in several reads).
struct PasteState {
    bool inPaste = false;      // between the two markers
    bool textSeen = false;     // a character of this paste has been given
    bool lineEndHeld = false;  // a line end after text: a blank if more comes
};

// As above, with a paste told apart from typed keys: its text goes to
// `pasted` as the codes of its characters, never as keys. A paste is text,
// not commands: a run of line ends (CR, LF, CR LF) inside it becomes one
// blank and those at its start or end go; a tab is a blank; other control
// characters and escape sequences in it go, as do characters code page 437
// does not have. So a pasted code is always 32 or more.
KeyDecodeResult decodeKeys(std::string_view bytes, bool quiet, std::vector<uint8_t>& keys,
                           std::vector<uint8_t>& pasted, PasteState& paste);

// Whether `tail`, the undecoded end of the input, may be the first part of
// a paste's start marker cut off by the end of a read (at least ESC [ 2).
bool beginsPasteMarker(std::string_view tail);
