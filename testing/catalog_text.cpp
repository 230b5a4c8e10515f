#include "testing/catalog_text.h"

#include <cmath>

namespace {

// One node's text, without the closing mark.
void describeNode(const NodeFields& node, std::string& out) {
    out += '<';
    out += node.name;
    out += '|' + std::to_string(node.attr) + '|' + std::to_string(std::round(node.size) + 0.0) + '|' +
           std::to_string(node.date) + '|';
    if (node.hasText) {
        out += 'T';
        out += node.text;
    }
    if (!node.longName.empty()) {
        out += "|L" + std::to_string(node.longName.size()) + ':';
        out += node.longName;
    }
}

}  // namespace

void describeCatalogTree(const CatalogNode* node, std::string& out) {
    for (const CatalogNode* child = node->firstChild; child; child = child->next) {
        describeNode(fieldsOf(child), out);
        // The other host facts a catalog file keeps, which its stream does
        // not give: a volume's identity, and the inode of a node with a text.
        if (!child->fileSystemId().empty()) {
            out += "|V" + std::to_string(child->inode()) + ':';
            out += child->fileSystemId();
        } else if (child->inode() && child->hasText()) {
            out += "|I" + std::to_string(child->inode());
        }
        describeCatalogTree(child, out);
        out += '>';
    }
}

void describeStreamedNode(CatalogTextBuilder& text, int level, const NodeFields& node) {
    for (; text.open >= level; --text.open) text.out += '>';
    describeNode(node, text.out);
    text.open = level;
}

std::string finishCatalogText(CatalogTextBuilder& text) {
    for (; text.open > 0; --text.open) text.out += '>';
    return text.out;
}
