/*
 * Times shell commands and fills the global catalog with random test data. The builder starts a
 * fresh catalog, hangs volumes under catalogRoot, directories under each volume and a batch of
 * entries under each directory. All randomness is drawn from the caller's generator, so the same
 * shape and generator state repeat the same draws; adding or removing a draw shifts every value
 * after it.
 */
#include "support/synthetic_catalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string_view>
#include <vector>

#include "catalog/catalog_tree.h"

double secondsSince(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

namespace {

std::vector<double> commandTimes(const std::string& command, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        auto start = BenchClock::now();
        int rc = std::system(command.c_str());
        // Taken before the status check, so printing a failure is not timed; a failed run still
        // counts among the times.
        times.push_back(secondsSince(start));
        if (rc != 0) std::cout << "  (command failed: " << command << ")\n";
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

// The times come sorted, so the front is the shortest. Needs runs of at least 1, since an empty
// vector has no front.
double timeCommand(const std::string& command, int runs) { return commandTimes(command, runs).front(); }

bool dropPageCache() {
    // The kernel drops only clean pages, so dirty ones must be written back first.
    sync();
    int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, "3\n", 2) == 2;
    close(fd);
    return ok;
}

namespace {

const char* const kExtensions[] = {".TXT", ".EXE", ".COM", ".DOC", ".ARC", ".BAT", "", ".C", ".H", ".DEF"};

// A host name as the short name's stem and extension are seldom kept: in
// small letters, with words and blanks.
std::string randomLongName(std::mt19937& random, std::string_view shortName) {
    static const char* const kWords[] = {"notes", "draft", "final", "Report", "old copy", "2024", "photo", "backup"};
    std::string name;
    // Without a dot, find gives npos and substr takes the whole name.
    for (char c : shortName.substr(0, shortName.find('.'))) name += static_cast<char>(std::tolower(c));
    name += ' ';
    name += kWords[random() % std::size(kWords)];
    name += '-';
    name += kWords[random() % std::size(kWords)];
    // The extension goes back on last: "AB1.TXT" may become "ab1 draft-photo.txt".
    size_t dot = shortName.find('.');
    if (dot != std::string_view::npos)
        for (char c : shortName.substr(dot)) name += static_cast<char>(std::tolower(c));
    return name;
}

std::string randomName(std::mt19937& random) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    int length = 1 + static_cast<int>(random() % 8);
    std::string name;
    // sizeof counts the closing zero byte; less one, 37 characters remain to pick from.
    for (int i = 0; i < length; ++i) name += kChars[random() % (sizeof kChars - 1)];
    return name + kExtensions[random() % std::size(kExtensions)];
}

}  // namespace

void buildSyntheticCatalog(const SyntheticCatalog& shape, std::mt19937& random) {
    newCatalog();
    for (int v = 0; v < shape.volumes; ++v) {
        // Adding 100 and cutting the first digit pads to two digits: 7 gives "107", then "VOL07:".
        // Names repeat from the 101st volume on.
        std::string volumeName = "VOL" + std::to_string(100 + v).substr(1) + ":";
        CatalogNode* volume = newNode();
        volume->setName(volumeName);
        volume->attr = kAttrVolume | kAttrDirectory;
        volume->size = static_cast<double>(random() % 2000000000ull) * 1000;
        insertChild(volume, catalogRoot);
        for (int d = 0; d < shape.directories; ++d) {
            CatalogNode* dir = newNode();
            std::string path = volumeName;
            // Directory nodes all sit directly under the volume; only the path shows depth. For
            // VOL00, 3 gives "VOL00:\D3" and 23 gives "VOL00:\D3\S23".
            if (d > 0) path += "\\D" + std::to_string(d % 10) + (d >= 10 ? "\\S" + std::to_string(d) : "");
            setNodeText(dir, path);
            if (shape.longNames && d > 0 && d % 2 == 0)
                setNodeLongName(dir, "/d" + std::to_string(d % 10) + (d >= 10 ? "/Sub folder " + std::to_string(d) : ""));
            insertChild(dir, volume);
            std::vector<CatalogNode*> batch;
            batch.reserve(static_cast<size_t>(shape.entries));
            for (int e = 0; e < shape.entries; ++e) {
                CatalogNode* node = newNode();
                node->setName(randomName(random));
                // Such an entry gets no directory node of its own here.
                bool subdirectory = random() % 50 == 0;
                node->attr = subdirectory ? kAttrDirectory : kAttrArchive;
                node->size = subdirectory ? -1 : static_cast<double>(random() % 5000000);
                bool late = shape.lateDates && random() % 8 == 0;
                // Late values reach at most 36767, which fits 16 bits; the others stay below
                // 0x8000, so their top bit is clear.
                node->date = static_cast<uint16_t>(late ? 0x8000 + random() % 4000 : random() % 0x6000);
                // Drawn even when comments are off, so that switch alone leaves names, sizes and
                // dates unchanged.
                std::string comment = "comment " + std::to_string(random() % 100000) + " of this file, nothing special";
                // The check also keeps the modulo from dividing by zero; the dots number at most
                // commentPadding - 1.
                if (shape.commentPadding > 0) comment.append(random() % static_cast<unsigned>(shape.commentPadding), '.');
                if (shape.comments) setNodeText(node, comment);
                if (shape.longNames && random() % 2 == 0) setNodeLongName(node, randomLongName(random, node->name()));
                batch.push_back(node);
            }
            insertChildren(batch, dir);
        }
    }
}
