// The command line and the system date.
#pragma once

#include <string>

struct SystemDate {
    int year;
    int month;
    int day;
};
SystemDate systemDate();

// The parameters after the program's name.
void setCommandLine(int argc, char** argv);
int paramCount();
std::string paramStr(int index);  // 1-based; empty beyond the count

// --help and --version as the first parameter print their text to standard
// output; true when the program should end at once.
bool handleInfoOption(int argc, char** argv);
