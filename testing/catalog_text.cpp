#include "testing/catalog_text.h"

#include <cmath>

void describeCatalogTree(const CatalogNode* node, std::string& out) {
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        out += '<';
        out += child->name();
        out += '|' + std::to_string(child->attr) + '|' + std::to_string(std::round(child->size) + 0.0) + '|' +
               std::to_string(child->date) + '|';
        if (child->text) {
            out += 'T';
            out += child->textView();
        }
        if (child->hasLongName()) {
            out += "|L" + std::to_string(child->longName().size()) + ':';
            out += child->longName();
        }
        // The other host facts a catalog file keeps: a volume's identity, and
        // the inode of a node with a text.
        if (!child->fileSystemId().empty()) {
            out += "|V" + std::to_string(child->inode()) + ':';
            out += child->fileSystemId();
        } else if (child->inode() && child->text) {
            out += "|I" + std::to_string(child->inode());
        }
        describeCatalogTree(child, out);
        out += '>';
    }
}
