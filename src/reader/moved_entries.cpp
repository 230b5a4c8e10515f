#include "reader/moved_entries.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "catalog/catalog_tree.h"
#include "platform/host/file_attributes.h"
#include "reader/archive_reader.h"

bool carriesComment(const CatalogNode* oldEntry) {
    return oldEntry->hasText() && !isArchiveMark(oldEntry->textView());
}

std::string_view pathOnVolume(const CatalogNode* dir, const CatalogNode* volume) {
    std::string_view text = dir->textView();
    return text.substr(text.starts_with(volume->name()) ? volume->name().size() : volumePart(text).size());
}

std::string hostPathOf(const CatalogNode* dir, std::string_view path) {
    return dir->hasLongName() ? std::string(dir->longName()) : slashedPath(path);
}

namespace {

bool isFolder(const CatalogNode* entry) { return (entry->attr & kAttrDirectory) != 0; }

// One side of the update, the new volume or the old, with its directories
// by the key the name match found them by: the host path, or the path.
struct Side {
    CatalogNode* volume;
    bool byHostNames;
    bool built = false;
    std::unordered_map<std::string, CatalogNode*> byKey = {};  // the first directory of each key, as the match takes it
    std::unordered_map<const CatalogNode*, std::string> keys = {};
    // The names of the larger directories asked about, gathered once.
    std::unordered_map<const CatalogNode*, std::unordered_set<std::string_view>> names = {};

    std::string_view nameOf(const CatalogNode* entry) const { return byHostNames ? hostNameOf(entry) : entry->name(); }

    const std::string& keyOf(const CatalogNode* dir) {
        auto [it, added] = keys.try_emplace(dir);
        if (added) {
            std::string_view path = pathOnVolume(dir, volume);
            it->second = byHostNames ? hostPathOf(dir, path) : std::string(path);
        }
        return it->second;
    }

    void build() {
        if (built) return;
        built = true;
        for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next) byKey.try_emplace(keyOf(dir), dir);
    }

    CatalogNode* find(const std::string& key) {
        build();
        auto it = byKey.find(key);
        return it == byKey.end() ? nullptr : it->second;
    }

    // The directory node of the folder `entry` of the directory `dir`.
    CatalogNode* folderOf(const CatalogNode* dir, const CatalogNode* entry) {
        std::string key = keyOf(dir);
        key += byHostNames ? '/' : '\\';
        key += nameOf(entry);
        return find(key);
    }

    // Whether the directory holds an entry of that name (as nameOf gives
    // it). A small directory is looked through; a larger one has its names
    // gathered the first time.
    bool holds(const CatalogNode* dir, std::string_view name) {
        constexpr size_t kLookedThrough = 64;
        auto it = names.find(dir);
        if (it != names.end()) return it->second.count(name) != 0;
        size_t count = 0;
        for (const CatalogNode* child = dir->firstChild; child; child = child->next, ++count)
            if (nameOf(child) == name) return true;
        if (count > kLookedThrough) {
            std::unordered_set<std::string_view>& gathered = names[dir];
            for (const CatalogNode* child = dir->firstChild; child; child = child->next) gathered.insert(nameOf(child));
        }
        return false;
    }
};

// Whether the entry of the directory `dir` on `own` side has a partner of
// its name on the `other`: an entry of that name in the directory of the
// same key.
bool hasPartner(Side& own, Side& other, const CatalogNode* dir, const CatalogNode* entry) {
    const CatalogNode* otherDir = other.find(own.keyOf(dir));
    return otherDir && other.holds(otherDir, own.nameOf(entry));
}

// A comment left on the old volume, and what became of it.
struct Left {
    CatalogNode* entry;
    const CatalogNode* dir;
    bool resolved = false;  // carried, or dropped for certain
    bool seen = false;      // its inode is on a new entry that may not take it
};

// The names a folder holds, in order: what tells it again where its inode
// does not.
std::vector<std::string_view> namesHeld(const Side& side, const CatalogNode* folderDir) {
    std::vector<std::string_view> names;
    for (const CatalogNode* child = folderDir->firstChild; child; child = child->next) names.push_back(side.nameOf(child));
    std::sort(names.begin(), names.end());
    return names;
}

// A key of the names: equal for equal sets of names (two sets of one key
// are compared whole before a comment moves).
uint64_t namesKey(const std::vector<std::string_view>& names) {
    uint64_t key = names.size();
    for (std::string_view name : names) key = key * 1099511628211ull + std::hash<std::string_view>{}(name);
    return key;
}

// The kind and what tells a file or folder again without its inode: size
// and date, or the key of the names a folder holds.
struct Likeness {
    bool folder;
    double size;
    uint16_t date;
    uint64_t names;
    bool operator==(const Likeness&) const = default;
};
struct LikenessHash {
    size_t operator()(const Likeness& l) const {
        uint64_t bits;
        std::memcpy(&bits, &l.size, sizeof bits);
        return std::hash<uint64_t>{}(bits ^ (uint64_t{l.date} << 48) ^ l.names ^ (l.folder ? 1 : 0));
    }
};

// Those alike on both sides: the unpartnered old entries (those whose file
// is not known to be elsewhere count) and the new entries that could be
// theirs, two at most (more tell no more).
struct Alike {
    std::vector<const CatalogNode*> old;
    std::vector<CatalogNode*> candidates;
    std::vector<const CatalogNode*> candidateDirs;
};

}  // namespace

MovedComments carryMovedComments(CatalogNode* volume, CatalogNode* old, bool byHostNames,
                                 const std::vector<CatalogNode*>& takenWhole, const NameMatchRest& rest) {
    MovedComments result;
    if (!old) return result;
    std::vector<Left> left;
    if (rest.known) {
        for (const auto& [entry, dir] : rest.oldLeft) left.push_back({entry, dir});
    } else {
        for (CatalogNode* dir = old->firstChild; dir; dir = dir->next)
            for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next)
                if (carriesComment(entry)) left.push_back({entry, dir});
    }
    if (left.empty()) return result;

    Side oldSide{old, byHostNames};
    Side newSide{volume, byHostNames};
    // A comment left on an entry that has a partner (one of two entries of
    // one name, of which the match took the first) is no renamed entry's.
    for (Left& l : left)
        if (hasPartner(oldSide, newSide, l.dir, l.entry)) l.resolved = true;
    const std::unordered_set<const CatalogNode*> whole(takenWhole.begin(), takenWhole.end());
    // The new entries that have taken a comment here.
    std::unordered_set<const CatalogNode*> taken;
    auto carry = [&](Left& l, CatalogNode* to) {
        moveNodeText(l.entry, to);
        l.resolved = true;
        taken.insert(to);
        ++result.moved;
    };
    // A new entry may take a comment: it holds no text (nor is of a part
    // taken over whole) and has no partner of its name (`alone`: the match
    // found none).
    auto mayTake = [&](const CatalogNode* dir, const CatalogNode* entry, bool alone) {
        return !entry->hasText() && !taken.count(entry) && (alone || !hasPartner(newSide, oldSide, dir, entry));
    };
    // Each new entry that may have no partner, with its directory and
    // whether it is known to have none: those the match left, where it
    // tells them, else every entry but those of the parts taken over whole.
    auto forEachNew = [&](auto visit) {
        auto visitDirectory = [&](const CatalogNode* dir, bool alone) {
            if (whole.count(dir)) return;
            for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next) visit(dir, entry, alone);
        };
        if (!rest.known) {
            for (const CatalogNode* dir = volume->firstChild; dir; dir = dir->next) visitDirectory(dir, false);
            return;
        }
        for (const auto& [entry, dir] : rest.newAlone)
            if (!whole.count(dir)) visit(dir, entry, true);
        for (const CatalogNode* dir : rest.newAloneDirectories) visitDirectory(dir, true);
        for (const CatalogNode* dir : rest.newToTell) visitDirectory(dir, false);
    };

    // 1. The same file: by the inodes of the comments left, on the same file
    // system. Two comments left on one inode (hard links) can be told apart
    // by none.
    constexpr size_t kTwoOfOne = SIZE_MAX;
    std::unordered_map<uint64_t, size_t> byInode;
    const bool sameFileSystem = !old->fileSystemId().empty() && old->fileSystemId() == volume->fileSystemId();
    if (sameFileSystem)
        for (size_t i = 0; i < left.size(); ++i)
            if (uint64_t inode = left[i].entry->inode(); inode && !left[i].resolved) {
                auto [it, added] = byInode.try_emplace(inode, i);
                if (!added) it->second = kTwoOfOne;
            }
    // The new entries known to be the file of a comment left: never another's.
    std::unordered_set<const CatalogNode*> known;
    if (!byInode.empty()) {
        // A filter in front of the table: most entries' inodes are in none.
        std::vector<uint64_t> filter(1024, 0);
        auto bit = [](uint64_t inode) { return (inode * 0x9E3779B97F4A7C15ull) >> 48; };
        for (const auto& [inode, index] : byInode) filter[bit(inode) >> 6] |= uint64_t{1} << (bit(inode) & 63);
        std::unordered_map<size_t, std::vector<std::pair<CatalogNode*, const CatalogNode*>>> candidates;
        forEachNew([&](const CatalogNode* dir, CatalogNode* entry, bool alone) {
            uint64_t inode = entry->inode();
            if (!inode || !(filter[bit(inode) >> 6] & (uint64_t{1} << (bit(inode) & 63)))) return;
            auto found = byInode.find(inode);
            if (found == byInode.end()) return;
            known.insert(entry);
            if (found->second == kTwoOfOne) return;
            Left& l = left[found->second];
            const CatalogNode* was = l.entry;
            bool same = isFolder(was) == isFolder(entry) &&
                        (isFolder(was) || (was->size == entry->size && was->date == entry->date));
            if (same && mayTake(dir, entry, alone))
                candidates[found->second].emplace_back(entry, dir);
            else
                l.seen = true;
        });
        for (size_t i = 0; i < left.size(); ++i) {
            if (left[i].resolved) continue;
            auto found = byInode.find(left[i].entry->inode());
            if (found == byInode.end()) continue;
            if (found->second == kTwoOfOne) {
                left[i].resolved = true;  // dropped
                continue;
            }
            auto mine = candidates.find(i);
            if (mine == candidates.end()) continue;
            if (mine->second.size() == 1)
                carry(left[i], mine->second.front().first);
            else
                left[i].resolved = true;  // hard links of one file: more than one candidate
        }
    }

    // 2. The only one of its kind, of the comments still left whose file is
    // not known to be elsewhere.
    std::unordered_map<Likeness, Alike, LikenessHash> alike;
    std::vector<std::pair<size_t, Likeness>> wanted;
    auto likenessOf = [&](Side& side, const CatalogNode* dir, const CatalogNode* entry, Likeness& out) {
        out = {isFolder(entry), entry->size, entry->date, 0};
        if (!out.folder) return true;
        out.size = 0;
        out.date = 0;
        const CatalogNode* folderDir = side.folderOf(dir, entry);
        if (!folderDir) return false;  // nothing read of it: it cannot be told by its names
        out.names = namesKey(namesHeld(side, folderDir));
        return true;
    };
    bool folders = false;
    for (size_t i = 0; i < left.size(); ++i) {
        Left& l = left[i];
        if (l.resolved) continue;
        Likeness likeness;
        if (l.seen || !likenessOf(oldSide, l.dir, l.entry, likeness)) {
            l.resolved = true;
            continue;
        }
        folders = folders || likeness.folder;
        alike.try_emplace(likeness);
        wanted.emplace_back(i, likeness);
    }
    if (!wanted.empty()) {
        // The unpartnered old entries of those kinds; their inodes, where
        // known, for the new entries to tell which are still there.
        std::unordered_map<uint64_t, const CatalogNode*> oldInodes;
        for (CatalogNode* dir = old->firstChild; dir; dir = dir->next)
            for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next) {
                if (isFolder(entry) && !folders) continue;
                Likeness likeness{isFolder(entry), entry->size, entry->date, 0};
                if (!likeness.folder && !alike.count(likeness)) continue;
                if (hasPartner(oldSide, newSide, dir, entry)) continue;
                if (likeness.folder && !likenessOf(oldSide, dir, entry, likeness)) continue;
                auto found = alike.find(likeness);
                if (found == alike.end()) continue;
                found->second.old.push_back(entry);
                if (sameFileSystem && entry->inode()) oldInodes.emplace(entry->inode(), entry);
            }
        // The new entries that could be theirs; and the old ones whose file
        // is here, under another name or not to be taken.
        std::unordered_set<const CatalogNode*> elsewhere;
        if (!oldInodes.empty())
            for (CatalogNode* dir = volume->firstChild; dir; dir = dir->next)
                for (CatalogNode* entry = dir->firstChild; entry; entry = entry->next)
                    if (entry->inode()) {
                        auto found = oldInodes.find(entry->inode());
                        if (found != oldInodes.end()) elsewhere.insert(found->second);
                    }
        forEachNew([&](const CatalogNode* dir, CatalogNode* entry, bool alone) {
            if (isFolder(entry) && !folders) return;
            Likeness likeness{isFolder(entry), entry->size, entry->date, 0};
            if (!likeness.folder && !alike.count(likeness)) return;
            if (known.count(entry) || !mayTake(dir, entry, alone)) return;
            if (likeness.folder && !likenessOf(newSide, dir, entry, likeness)) return;
            auto found = alike.find(likeness);
            if (found == alike.end() || found->second.candidates.size() >= 2) return;
            found->second.candidates.push_back(entry);
            found->second.candidateDirs.push_back(dir);
        });
        for (const auto& [index, likeness] : wanted) {
            Left& l = left[index];
            Alike& group = alike[likeness];
            size_t olds = 0;
            for (const CatalogNode* entry : group.old)
                if (!elsewhere.count(entry)) ++olds;
            if (elsewhere.count(l.entry) || olds != 1 || group.candidates.size() != 1) continue;
            CatalogNode* candidate = group.candidates.front();
            // A folder's names, compared whole.
            if (likeness.folder) {
                const CatalogNode* oldDir = oldSide.folderOf(l.dir, l.entry);
                const CatalogNode* newDir = newSide.folderOf(group.candidateDirs.front(), candidate);
                if (!oldDir || !newDir || namesHeld(oldSide, oldDir) != namesHeld(newSide, newDir)) continue;
            }
            carry(l, candidate);
        }
    }
    result.dropped = left.size() - result.moved;
    return result;
}

std::string movedCommentsText(const MovedComments& counts, std::string_view movedTail, std::string_view droppedTail) {
    auto comments = [](uint64_t count) { return std::to_string(count) + (count == 1 ? " comment" : " comments"); };
    std::string text;
    if (counts.moved) text = comments(counts.moved) + std::string(movedTail);
    if (counts.dropped) {
        text += counts.moved ? ", " + std::to_string(counts.dropped) : comments(counts.dropped);
        text += droppedTail;
    }
    return text;
}
