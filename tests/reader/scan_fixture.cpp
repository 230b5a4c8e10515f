#include "reader/scan_fixture.h"

#include <cstdio>

#include "catalog/catalog_tree.h"
#include "platform/dos_drives.h"
#include "platform/host_names.h"
#include "reader/dir_scanner.h"

CatalogNode* scanFixtureVolume() {
    CatalogNode* volume = newNode();
    volume->setName("TEST:");
    confineToCurrentFileSystem();
    scanDirectory(volume, "");
    releaseFileSystemConfinement();
    return volume;
}

std::vector<std::string> describeVolume(const CatalogNode* volume) {
    std::vector<std::string> lines;
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
        lines.push_back("[" + std::string(dir->textView()) + "]");
        for (const CatalogNode* e = dir->firstChild; e; e = e->next) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, " %02X %.0f %04X", e->attr, e->size, e->date);
            std::string line = "  " + std::string(e->name()) + buffer;
            if (e->text) line += " {" + std::string(e->textView()) + "}";
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> directoryTexts(const CatalogNode* volume) {
    std::vector<std::string> texts;
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) texts.emplace_back(dir->textView());
    return texts;
}

std::vector<std::string> entryNames(const CatalogNode* volume, const std::string& text) {
    std::vector<std::string> names;
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) {
        if (dir->textView() != text) continue;
        for (const CatalogNode* e = dir->firstChild; e; e = e->next) names.emplace_back(e->name());
        break;
    }
    return names;
}

CatalogNode* findEntry(const CatalogNode* volume, const std::string& text, const std::string& name) {
    for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
        if (dir->textView() == text) return findChild(name, dir);
    return nullptr;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}
