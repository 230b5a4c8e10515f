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
        if (child->longNameRecord) {
            out += "|L" + std::to_string(child->longName().size()) + ':';
            out += child->longName();
        }
        describeCatalogTree(child, out);
        out += '>';
    }
}
