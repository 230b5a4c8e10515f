// What a DOS file name stands for on the host before the program writes a
// file of that name: nothing yet, a regular file, a directory, or something
// else (a device, a FIFO, a socket), which a file written by the program
// must never replace.
#pragma once

#include <string_view>

enum class FileKind { Missing, Regular, Directory, Other };

// The kind of what the name resolves to through the drive table, following
// symbolic links. A name that cannot be resolved (no such drive or
// directory) counts as Missing and leaves its DOS code pending, as creating
// the file would.
FileKind fileKindOf(std::string_view dosName);

// Whether a file written by the program may take that name: only a regular
// file, or a name not in use yet, is replaced. A directory, a device, a FIFO
// or a socket is refused with "Access denied" (code 5 left pending). The one
// check of every writer that must not replace such a thing.
bool replaceableFile(std::string_view dosName);
