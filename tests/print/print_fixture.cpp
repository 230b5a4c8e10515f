/*
 * Gives every printing test an empty catalog and supplies the input lists and expected texts.
 * Nodes go into a list, the list is printed to a file in the test folder, and the file's bytes
 * come back for comparison. The print items and the listing file name set here are program state
 * outside the fixture object.
 */
#include "print/print_fixture.h"

#include "platform/term/console.h"
#include "testing/headless.h"
#include "platform/host/host_info.h"
#include "print/catalog_listing.h"
#include "print/print_dialog.h"
#include "print/print_layout.h"

void PrintTest::SetUp() {
    FolderTest::SetUp();
    newCatalog();
}

std::string PrintTest::listingOf(const EntryList& list, const std::string& name) {
    toListingFile = true;
    listingFileName = name;
    printListing(list);
    return dir.exists(name) ? dir.read(name) : std::string();
}

HeadlessBackend* headless() { return dynamic_cast<HeadlessBackend*>(consoleBackend()); }

EntryList listOf(std::initializer_list<CatalogNode*> nodes) {
    EntryList list;
    list.count = static_cast<int>(nodes.size());
    // Entries count from 1: index 0 holds a null filler, so two nodes give count 2 but three
    // elements.
    list.entries.push_back(nullptr);
    for (CatalogNode* node : nodes) list.entries.push_back(node);
    return list;
}

std::string padded(std::string_view text, size_t width) {
    std::string result(text);
    if (result.size() < width) result.append(width - result.size(), ' ');
    return result;
}

std::string headerDateLine(std::string_view catalogName) {
    SystemDate today = systemDate();
    return "CATALOG LIST of " + std::string(catalogName) + "          DATE: " + std::to_string(today.month) + "/" +
           std::to_string(today.day) + "/" + std::to_string(today.year);
}

std::string crlfLines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void selectOnly(int k, int startColumn, int width) {
    // Only the marks are cleared; the other fields keep their columns and widths.
    for (int i = 1; i <= kPrintFieldCount; ++i) printItem(i).mark = ' ';
    printItem(k) = {kSelectedMark, static_cast<int16_t>(startColumn), static_cast<int16_t>(width)};
}
