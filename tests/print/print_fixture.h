// Printing tests: a fresh folder as the current directory (on no drive), the
// program's built-in state, an empty catalog to add nodes to (with the
// browse fixture's helpers), and listings read back from files.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "browse/browse_fixture.h"
#include "browse/entry_list.h"
#include "support/file_test.h"

class PrintTest : public FolderTest {
protected:
    void SetUp() override;
    // Prints the list into the listing file `name` of the test folder and
    // returns the file's bytes (empty when there is none).
    std::string listingOf(const EntryList& list, const std::string& name = "OUT.LST");
};

// The headless console the test runs on.
HeadlessBackend* headless();
// A list of the given nodes, in that order.
EntryList listOf(std::initializer_list<CatalogNode*> nodes);
// The text padded with blanks to `width` characters.
std::string padded(std::string_view text, size_t width);
// Line 1 of a page header for the catalog name, with today's date.
std::string headerDateLine(std::string_view catalogName = "CATALOG.CAT");
// Lines joined, each ended by CR LF.
std::string crlfLines(std::initializer_list<std::string> lines);
// Only the field 1 to 6 given selected, at that start column and width.
void selectOnly(int k, int startColumn, int width);
