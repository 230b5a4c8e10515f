// Volume labels: the label and free space of the drive being read, the label
// dialog with its unique DISKn names, and writing a label onto the drive.
#pragma once

#include <string>
#include <string_view>

struct CatalogNode;

// Fills the volume node's name (label and ":", or in path mode the assigned
// path, cut to 11, and ":"), attribute, size (free bytes; 0 in path mode),
// date and identity (that of the current directory, its top: none where
// the host cannot tell one).
void readLabel(CatalogNode* volume);
// The label dialog; true when the volume has a new name, false on Esc (the
// name is then unchanged).
bool askLabel(CatalogNode* volume);
// The first volume name DISK1:, DISK2:, ... that no volume in the catalog
// has (gaps are filled first): the label the dialog makes up on Enter.
std::string uniqueDiskName();
// Writes the label part of the name (before its ":") onto the current drive;
// a failure is shown with its DOS message.
void writeLabel(std::string_view newName);
// The free bytes of the current drive.
double freeSpace();
