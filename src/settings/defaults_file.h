// The defaults file: the user's settings kept between runs, as a text file
// of exactly 41 lines. Line 1 the default catalog name; lines 2 to 10 the
// nine colours in slot order; lines 11 to 15 the switches (title screen,
// auto-sort, archive reading, include list, exclude list) as 1 or 0; lines
// 16 to 22 the seven print items, each its mark, then its start column and
// its width right-aligned in 4 ("*   5  14"; a width of four characters or
// more gets a blank before it all the same, "*   1 1000"); lines 23 to 40 the nine mask
// slots, each its exclude mask and then its include mask; line 41 the name
// the file was written under, which is not read back.
//
// Every setting stays with the module it belongs to; reading the file
// overlays them and writing it collects them.
#pragma once

#include <string>
#include <string_view>

// The name of the defaults file the set-defaults menu reads and writes, at
// most 80 (built in "TAVIX.DEF", set by setBuiltInSettings). Not saved.
extern std::string defaultsFileName;
// The title screen shows at start-up (a saved setting; built in: on). It is
// kept here, below the shell that shows the screen, because the file and the
// menu that change it lie below the shell too.
extern bool titleScreenOn;

constexpr int kDefaultsFileLines = 41;

// Overlays the settings with the file's values. A file that does not open
// changes nothing. Values are taken as they come; once a number cannot be
// read (not a number, or outside -32768 to 32767) or the file has ended,
// every value still to be read comes out as 0, off, the character 26 (a
// mark) or an empty text and is stored all the same, except a colour,
// which keeps the one in force. Nothing is shown, and nothing is left
// pending for a later file operation.
void readDefaults(std::string_view dosName);
// Writes every setting under the name, replacing the file only once all 41
// lines are on the disk. Clears the status lines first; any failure is shown
// once with reportIoError and leaves an old file as it was. Only a regular
// file, or a name not in use yet, is replaced.
void writeDefaults(std::string_view dosName);
