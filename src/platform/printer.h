// The first printer: the destination TAVIX_PRINTER names, a file or device
// path (a listing is appended) or "|" and a command that receives a listing
// on its standard input. Without the setting it is "|lp" when lp is on the
// PATH, and otherwise there is no printer.
#pragma once

#include <string>

struct PrinterDestination {
    bool present;         // false: no printer at all
    bool isCommand;       // "|command"
    std::string target;   // the path, or the command without its "|"
};

PrinterDestination printerDestination();
// Ready: the path can be opened for appending, or the command's program is
// found (it is not started to find out).
bool printerIsReady();
