#include "support/random_catalog.h"

#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog_trailer.h"
#include "support/catalog_trailer_text.h"

namespace {

class Maker {
public:
    explicit Maker(std::mt19937& random) : random_(random) {}

    RandomCatalogFile make() {
        int volumes = pick(5);  // none now and then: an empty catalog
        for (int v = 0; v < volumes; ++v) volume(v + 1 == volumes);
        RandomCatalogFile file;
        file.bytes = lines_;
        if (!records_.empty() || pick(10) == 0) {
            // Now and then a record of a kind this reader does not know, as a
            // later one may write, anywhere; and now and then two records
            // out of their order (the trailer then does not fit).
            if (pick(4) == 0) records_.insert(records_.begin() + pick(static_cast<int>(records_.size()) + 1), "Q 1 later");
            if (records_.size() > 1 && pick(12) == 0) {
                size_t at = static_cast<size_t>(pick(static_cast<int>(records_.size()) - 1));
                std::swap(records_[at], records_[at + 1]);
            }
            file.bytes += catalogTrailer(lines_, nodeLines_, records_);
        }
        if (pick(3) == 0) {
            damage(file.bytes);
            file.damaged = true;
        }
        return file;
    }

private:
    int pick(int n) { return n <= 0 ? 0 : static_cast<int>(random_() % static_cast<unsigned>(n)); }

    // A line end: mostly CR LF, as the writer writes it.
    std::string lineEnd() {
        int k = pick(20);
        return k == 0 ? "\n" : k == 1 ? "\r" : "\r\n";
    }

    std::string bytesOf(int maxLength, bool highBytes, bool controls) {
        std::string text(static_cast<size_t>(pick(maxLength + 1)), ' ');
        for (char& c : text) {
            int k = pick(12);
            c = highBytes && k == 0 ? static_cast<char>(128 + pick(128))
                : controls && k == 1 ? static_cast<char>(1 + pick(31))
                                     : static_cast<char>(32 + pick(95));
            if (c == '\r' || c == '\n') c = '_';
        }
        return text;
    }

    std::string volumeName() {
        static const char* const kNames[] = {"WORK:", "work:", "W", "BACKUP 89:", "\xAFOLD:", "DISK1:", "WORK:"};
        return pick(6) == 0 ? bytesOf(12, true, false) : kNames[pick(7)];
    }

    std::string entryName() {
        static const char* const kNames[] = {"README.TXT", "READ.ME",   "A.COM",        "TOOLS.ARC",
                                             "X",          "CAF\x82.TXT", "\xAF\x44\x45LETED\xAE", "LONGER.THAN12.TXT",
                                             "NOTES",      "B.TXT"};
        return pick(4) == 0 ? bytesOf(13, true, pick(4) == 0) : kNames[pick(10)];
    }

    std::string comment() {
        static const char* const kComments[] = {"backup of the old disk", "a \"quoted\\ text\"\tand a tab", "caf\x82",
                                                "BACKUP", ""};
        return pick(3) == 0 ? bytesOf(pick(6) == 0 ? 120 : 80, true, true) : kComments[pick(5)];
    }

    std::string longName() {
        static const char* const kNames[] = {"readme.txt", "Holiday Photo 1.jpeg", "notes-draft.txt", "caf\xC3\xA9.txt",
                                             "\xE6\x97\xA5\xE6\x9C\xAC.txt", "bad\xFF\tname", " blank at the ends ",
                                             "back\\slash"};
        std::string escaped;
        appendEscapedName(escaped, pick(4) == 0 ? bytesOf(30, true, true) + "x" : std::string(kNames[pick(8)]));
        return escaped;
    }

    // The size as the writer writes it (right-aligned in 8), or in another
    // form that a reader takes; now and then one no catalog holds.
    std::string sizeField(double size) {
        std::string digits = size == -1 ? "-1" : std::to_string(static_cast<long long>(size));
        int k = pick(25);
        if (k == 0) return " +" + digits;
        if (k == 1) return "\t" + digits;
        if (k == 2) return "  2e3";
        if (k == 3) return " 1.5";
        if (k == 4) return pick(2) == 0 ? "       -2" : "       -0";
        if (k == 5) return " " + digits;  // not aligned
        return " " + std::string(digits.size() < 8 ? 8 - digits.size() : 0, ' ') + digits;
    }

    // A node line and, when it has one, its text line; then its children.
    void node(int level, bool last, const std::string& name, const std::string& text, bool hasText, bool children) {
        ++nodeLines_;
        static const double kSizes[] = {0, 1, 512, 549755813888.0, 99999999, 123456789012.0, 1e15};
        int attr = level == 1 ? 24 : level == 2 ? 0 : pick(4) == 0 ? 16 : 32;
        double size = level == 3 && attr == 16 ? -1 : kSizes[pick(7)];
        int date = pick(4) == 0 ? 0 : pick(4) == 0 ? -(1 + pick(32768)) : pick(32768);
        std::string line = (pick(40) == 0 ? "+" : "") + std::to_string(pick(30) == 0 ? 300 + pick(200) : attr);
        line += sizeField(size);
        line += (pick(30) == 0 ? "  " : " ") + std::to_string(date) + " ";
        line += hasText ? 'T' : 'F';
        line += last ? 'F' : 'T';
        line += children ? 'T' : (level == 3 && pick(60) == 0 ? 'T' : 'F');  // below an entry: broken
        line += name;
        if (pick(30) == 0) lines_ += lineEnd();  // a blank line between node lines
        lines_ += line + lineEnd();
        if (hasText) lines_ += text + lineEnd();
        const std::string ordinal = std::to_string(nodeLines_);
        if (pick(4) == 0 || (level == 2 && pick(2) == 0)) records_.push_back("N " + ordinal + " " + longName());
        // A volume's identity, or the inode of a node with a comment, after
        // its long name.
        if (level == 1 && pick(3) == 0) {
            std::string identity;
            appendEscapedName(identity, pick(4) == 0 ? bytesOf(20, true, true) + "u" : "0a1b-2c3d");
            records_.push_back("V " + ordinal + " " + std::to_string(pick(2) == 0 ? 0 : 2 + pick(100000)) + " " + identity);
        } else if (level != 1 && hasText && pick(3) == 0) {
            records_.push_back("I " + ordinal + " " + std::to_string(1 + pick(1000000)));
        }
    }

    void volume(bool last) {
        std::string name = volumeName();
        int dirs = pick(4);
        node(1, last, name, comment(), pick(2) == 0, dirs > 0);
        for (int d = 0; d < dirs; ++d) {
            std::string path = name;
            int depth = pick(4);
            for (int i = 0; i < depth; ++i) path += "\\" + (pick(3) == 0 ? bytesOf(70, true, false) : "SUB" + std::to_string(i));
            int entries = pick(7);
            node(2, d + 1 == dirs, "", path, pick(30) != 0, entries > 0);
            for (int e = 0; e < entries; ++e) node(3, e + 1 == entries, entryName(), comment(), pick(2) == 0, false);
        }
    }

    void damage(std::string& bytes) {
        if (bytes.empty()) {
            bytes = "junk";
            return;
        }
        size_t at = static_cast<size_t>(pick(static_cast<int>(bytes.size())));
        switch (pick(7)) {
        case 0: bytes.resize(at); break;                                   // cut short
        case 1: bytes[at] = static_cast<char>(pick(256)); break;           // a byte changed
        case 2: bytes.insert(at, 1, static_cast<char>(pick(256))); break;  // one more
        case 3: bytes += "32 5 0 FFFAFTER\r\n"; break;                     // a line after the end
        case 4: bytes += "\r\n  \r\n"; break;                              // blank lines after the end
        case 5: {                                                          // line ends of LF alone
            std::string lf;
            for (size_t i = 0; i < bytes.size(); ++i)
                if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) lf += bytes[i];
            bytes = lf;
            break;
        }
        default: bytes.erase(at, static_cast<size_t>(pick(40))); break;  // bytes lost
        }
    }

    std::mt19937& random_;
    std::string lines_;
    int nodeLines_ = 0;
    std::vector<std::string> records_;
};

}  // namespace

RandomCatalogFile makeRandomCatalog(std::mt19937& random) { return Maker(random).make(); }
