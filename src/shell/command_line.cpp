/*
 * Recognises the first parameter as find, list or read and carries that subcommand out, giving
 * back the exit status. A table ties each name to its usage and help text, and runSubcommand picks
 * the run function from it. Each run function has parseArguments sort the parameters into options
 * and positional ones by its own option table, and then checks how they go together. Only when
 * they are in order does it load the settings, settle the catalog's name and hand over to the
 * catalog query or the reader. A mistake in the parameters thus ends with the usage text before
 * settings or catalog are touched.
 */
#include "shell/command_line.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/search.h"
#include "platform/host/std_streams.h"
#include "shell/catalog_query.h"
#include "shell/command_catalog.h"
#include "shell/read_command.h"
#include "shell/start_up.h"

namespace {

// Count stands last and is no subcommand: its value is the number of those before it, which the
// check below the table needs.
enum class Subcommand { Find, List, Read, Count };

// The pointers are to string literals. A mistake prints usage alone, --help prints usage and help
// one after the other.
struct SubcommandInfo {
    const char* name;
    Subcommand which;
    const char* usage;  // the usage lines, each ended by a line end
    const char* help;   // what follows them under --help
};

// Rows are found by name, so their order is free. The option lists further down are separate: an
// option added there has to be written into these texts by hand, and one only named here is
// refused as unknown.
const SubcommandInfo kSubcommands[] = {
    {"find", Subcommand::Find,
     "Usage: tavix find [--json] MASK [CATALOG-FILE]\n"
     "       tavix find [--json] --comment TEXT [CATALOG-FILE]\n"
     "       tavix find [--json] --free BYTES [CATALOG-FILE]\n",
     "\n"
     "Finds in the catalog what the browse screen's Find finds, followed by\n"
     "Next-find to the end:\n"
     "  MASK            the entries whose names the mask matches, the short\n"
     "                  name or the long name (the name the file has on the\n"
     "                  host): * and ? are wildcards, small letters count as\n"
     "                  capitals, and a mask without wildcards matches the\n"
     "                  names that begin with it (READ finds README.TXT, READ.ME\n"
     "                  and \"Read me first.txt\")\n"
     "  --comment TEXT  the entries whose comments hold TEXT, in any case\n"
     "  --free BYTES    the volumes with more than BYTES bytes free\n"
     "  --json          one JSON object per line in place of the fields below\n"
     "\n"
     "An entry is one line of five fields separated by tabs: its DOS path (the\n"
     "volume, the directory and the name: WORK:\\UTIL\\A.COM), its size in bytes\n"
     "(<DIR> for a directory), its date as YYYY-MM-DD, its comment and its long\n"
     "path (the volume and the host path below its top, / between the names:\n"
     "DOC:/libstdc++6/changelog.Debian.gz; short names where there are no long\n"
     "ones). Entries come in catalog order, as the catalog list of the View\n"
     "command has them. A volume is one line of its name, its free bytes and\n"
     "its comment. The JSON keys are volume, path, name, size (null for a\n"
     "directory), date (null when there is none), comment, long_name (null when\n"
     "there is none) and long_path; for a volume volume, free and comment.\n"
     "\n"
     "Without CATALOG-FILE the default catalog (as the defaults file TAVIX.DEF\n"
     "names it, else TAVIX_CATALOG, else CATALOG.CAT) is searched. A MASK that\n"
     "begins with \"-\" goes after \"--\". Exit status: 0 something found,\n"
     "1 nothing found, 2 an error.\n"},
    {"list", Subcommand::List,
     "Usage: tavix list [--json] [CATALOG-FILE [VOLUME]]\n",
     "\n"
     "Lists the volumes of the catalog, one line each of the volume's name, its\n"
     "free bytes and its comment, separated by tabs; or, given a VOLUME (WORK or\n"
     "WORK:), that volume's entries, as tavix find prints them.\n"
     "  --json  one JSON object per line (see tavix find --help)\n"
     "\n"
     "Without CATALOG-FILE the default catalog (as the defaults file TAVIX.DEF\n"
     "names it, else TAVIX_CATALOG, else CATALOG.CAT) is listed. Exit status:\n"
     "0 something listed, 1 nothing (an empty catalog or volume), 2 an error (no\n"
     "such volume too).\n"},
    {"read", Subcommand::Read,
     "Usage: tavix read DIR [--label NAME] [--wait SECONDS] [CATALOG-FILE]\n",
     "\n"
     "Reads the host directory DIR into the catalog as a volume and saves the\n"
     "catalog, as the Update screen and Write do: with the include and exclude\n"
     "masks and the archive switch of the defaults file TAVIX.DEF.\n"
     "  --label NAME    the volume's label, at most 11 characters (WORK and WORK:\n"
     "                  both name the volume WORK:); without it the directory's\n"
     "                  own label (its .tavix-label file, or the label of the file\n"
     "                  system mounted there), else the next free DISKn\n"
     "  --wait SECONDS  how long to wait for the catalog file while another program\n"
     "                  works on it (default 60; 0 tries once)\n"
     "\n"
     "A volume of that name in the catalog is updated: every comment whose entry\n"
     "is still there (the same name on the host in the same directory) is kept,\n"
     "and a file keeps the short name it had while no other file of its\n"
     "directory has taken it. The long names (the names the files have on the\n"
     "host) are kept in the catalog beside the short names. The catalog file is\n"
     "replaced only when the whole directory was read; a catalog file that does\n"
     "not exist yet is made. Prints the volume's name, a tab and \"added\" or\n"
     "\"updated\". While standard error is a terminal it shows the progress.\n"
     "\n"
     "Reads into one catalog take turns: each holds the catalog file's lock from\n"
     "reading the catalog to saving it (the screen holds it while it reads or\n"
     "writes the file). A read that does not get the lock within --wait seconds\n"
     "changes nothing and ends with status 2: the catalog is in use.\n"
     "\n"
     "Without CATALOG-FILE the default catalog (as the defaults file TAVIX.DEF\n"
     "names it, else TAVIX_CATALOG, else CATALOG.CAT) is read and saved.\n"
     "Exit status: 0 done, 2 an error; the catalog file is then as it was.\n"},
};

// Compares numbers only, three rows with Count as 3. A row with the wrong enumerator would still
// pass.
static_assert(sizeof kSubcommands / sizeof kSubcommands[0] == static_cast<size_t>(Subcommand::Count),
              "one entry per subcommand");

// The options a subcommand takes: each with or without a value.
struct OptionForm {
    // With its dashes, as it is compared with the part of the parameter before any "=".
    const char* name;
    bool takesValue;
};

// --help has to stand in each list: parseArguments knows no option but those listed, and would
// answer it with "unknown option".
const OptionForm kFindOptions[] = {{"--json", false}, {"--comment", true}, {"--free", true}, {"--help", false}};
const OptionForm kListOptions[] = {{"--json", false}, {"--help", false}};
const OptionForm kReadOptions[] = {{"--label", true}, {"--wait", true}, {"--help", false}};

// What parseArguments collects. The strings are copies, so nothing here points into argv.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // in order; the last of a name counts
    bool has(std::string_view name) const {
        for (const auto& option : options)
            if (option.first == name) return true;
        return false;
    }
    // Runs on to the end instead of stopping at the first match, so "--wait 5 --wait 10" gives 10.
    // An option given with an empty value ("--label=") yields an empty string, which differs from
    // nullopt for one not given.
    std::optional<std::string> value(std::string_view name) const {
        std::optional<std::string> found;
        for (const auto& option : options)
            if (option.first == name) found = option.second;
        return found;
    }
};

// The match is exact, capitals included. The pointer is into the static table and stays good for
// the whole run; null means no such subcommand.
const SubcommandInfo* subcommandNamed(std::string_view name) {
    for (const SubcommandInfo& info : kSubcommands)
        if (name == info.name) return &info;
    return nullptr;
}

// A mistake in the parameters: the message, the usage and where more is.
int usageError(const SubcommandInfo& info, const std::string& message) {
    // info.usage ends with its own line end, so "Try" starts a new line. The status is returned so
    // that a caller can report and leave in one statement.
    stdWrite(StdStream::Err, std::string("tavix ") + info.name + ": " + message + "\n" + info.usage + "Try 'tavix " +
                                 info.name + " --help' for more.\n");
    return kStatusError;
}

// Splits the parameters after the subcommand's name into options (--name,
// --name VALUE or --name=VALUE) and the rest; "--" ends the options. False
// after a message for an option the subcommand does not take (`status` the
// error), and after the subcommand's help when --help is given (`status`
// found).
template <size_t N>
bool parseArguments(const SubcommandInfo& info, const OptionForm (&forms)[N], int argc, char** argv,
                    Arguments& arguments, int& status) {
    bool optionsEnded = false;
    // argv[0] is the program and argv[1] the subcommand's name.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Tested before the options, where "--" would be looked up as a name and refused. Only the
        // first one is dropped: in "find -- -- A.CAT" the second is the mask.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // An empty parameter or a lone "-" is too short to be an option and counts as positional.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            arguments.positional.push_back(arg);
            continue;
        }
        // Only the first "=" divides: "--comment=a=b" has the name "--comment" and the value
        // "a=b". Without one, equals is npos and substr takes the whole parameter as the name.
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        const OptionForm* form = nullptr;
        for (const OptionForm& f : forms)
            if (name == f.name) form = &f;
        if (!form) {
            status = usageError(info, "unknown option '" + arg + "'");
            return false;
        }
        std::string value;
        if (form->takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < argc) {
                // The next parameter is the value whatever it looks like: "--comment --json"
                // searches for the text "--json". Moving i past it keeps it from being read again
                // as an option or a positional parameter.
                value = argv[++i];
            } else {
                status = usageError(info, name + " needs a value");
                return false;
            }
        } else if (equals != std::string::npos) {
            status = usageError(info, name + " takes no value");
            return false;
        }
        arguments.options.emplace_back(name, value);
    }
    // Looked at only after the whole line has been split, so an unknown option beside --help is
    // still an error. It comes before the callers' own checks, so "tavix find --help" needs no
    // MASK.
    if (arguments.has("--help")) {
        stdWrite(StdStream::Out, std::string(info.usage) + info.help);
        status = kStatusFound;
        return false;
    }
    return true;
}

// The nullopt for a missing parameter is what makes commandCatalogName take the default catalog.
std::optional<std::string> positional(const Arguments& arguments, size_t index) {
    if (index < arguments.positional.size()) return arguments.positional[index];
    return std::nullopt;
}

// Settles on one kind of search and its text, then leaves the search and its output to
// findInCatalogFile.
int runFind(const SubcommandInfo& info, int argc, char** argv) {
    Arguments arguments;
    int status = kStatusError;
    if (!parseArguments(info, kFindOptions, argc, argv, arguments, status)) return status;
    std::optional<std::string> comment = arguments.value("--comment");
    std::optional<std::string> free = arguments.value("--free");
    if (comment && free) return usageError(info, "--comment and --free search for different things: give one");
    SearchKind kind = comment ? kSearchComments : free ? kSearchSpace : kSearchFiles;
    // In "find *.TXT A.CAT" the mask is at 0 and the catalog at 1; in "find --free 1000 A.CAT" the
    // option holds the amount and the catalog is at 0.
    size_t first = 0;  // the catalog's place among the parameters
    std::string text;
    if (kind == kSearchFiles) {
        if (arguments.positional.empty()) return usageError(info, "a MASK is needed");
        text = arguments.positional[0];  // as given: long names are matched with its own characters
        first = 1;
    } else {
        // The comment text is turned into code page 437, as the search expects it. The amount goes
        // on unread: findInCatalogFile parses it and reports one that is no number.
        text = kind == kSearchComments ? argumentText(*comment) : *free;
    }
    // At most the catalog may follow what stands before it. For "find A B C" first is 1, three is
    // more than two, and the message names C, the first one too many.
    if (arguments.positional.size() > first + 1)
        return usageError(info, "too many parameters ('" + arguments.positional[first + 1] + "')");
    bool json = arguments.has("--json");

    // Has to precede commandCatalogName, which falls back on the default catalog name of the
    // settings.
    loadStartSettings();
    std::string catalog = commandCatalogName(positional(arguments, first));
    return findInCatalogFile(catalog, kind, text, json);
}

int runList(const SubcommandInfo& info, int argc, char** argv) {
    Arguments arguments;
    int status = kStatusError;
    if (!parseArguments(info, kListOptions, argc, argv, arguments, status)) return status;
    if (arguments.positional.size() > 2)
        return usageError(info, "too many parameters ('" + arguments.positional[2] + "')");
    bool json = arguments.has("--json");

    loadStartSettings();
    std::string catalog = commandCatalogName(positional(arguments, 0));
    // A volume can only follow a catalog file: "tavix list WORK" lists the volumes of a catalog
    // named WORK. The name is put into code page 437 to be compared with those in the catalog.
    if (std::optional<std::string> volume = positional(arguments, 1))
        return listVolumeInCatalogFile(catalog, argumentText(*volume), json);
    return listCatalogFile(catalog, json);
}

// A number of seconds: digits only, at most nine of them.
bool wholeSeconds(const std::string& text, int& seconds) {
    // Nine digits reach 999999999, which a 32-bit int holds; a tenth could overflow it.
    if (text.empty() || text.size() > 9) return false;
    seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // For "60" this gives 6, then 6 * 10 + 0 = 60. A bad character further on leaves a partial
        // number in seconds, so the result counts only when true is returned.
        seconds = seconds * 10 + (c - '0');
    }
    return true;
}

// Fills a ReadRequest from the parameters; the reading, the locking and the saving are
// readIntoCatalog's.
int runRead(const SubcommandInfo& info, int argc, char** argv) {
    Arguments arguments;
    int status = kStatusError;
    if (!parseArguments(info, kReadOptions, argc, argv, arguments, status)) return status;
    if (arguments.positional.empty()) return usageError(info, "a DIR to read is needed");
    if (arguments.positional.size() > 2)
        return usageError(info, "too many parameters ('" + arguments.positional[2] + "')");

    ReadRequest request;
    // Without --wait the request keeps the waiting time it was constructed with.
    if (std::optional<std::string> wait = arguments.value("--wait"))
        if (!wholeSeconds(*wait, request.waitSeconds))
            return usageError(info, "--wait takes a whole number of seconds, not '" + *wait + "'");

    loadStartSettings();
    request.directory = arguments.positional[0];
    // Passed on as typed, and as nullopt when not given, so that readIntoCatalog can tell a
    // missing label from an empty one.
    request.label = arguments.value("--label");
    request.catalogName = commandCatalogName(positional(arguments, 1));
    return readIntoCatalog(request);
}

}  // namespace

// argc is tested first, as there may be no argv[1] to read.
bool isSubcommand(int argc, char** argv) { return argc >= 2 && subcommandNamed(argv[1]) != nullptr; }

int runSubcommand(int argc, char** argv) {
    // With no parameter the empty name is looked up; no row has it, so the result is an error
    // status, without a message.
    const SubcommandInfo* info = subcommandNamed(argc >= 2 ? argv[1] : "");
    if (!info) return kStatusError;
    switch (info->which) {
    case Subcommand::Find: return runFind(*info, argc, argv);
    case Subcommand::List: return runList(*info, argc, argv);
    case Subcommand::Read: return runRead(*info, argc, argv);
    // No row of the table carries Count. It is listed so that the switch names every enumerator
    // and needs no default, which lets a compiler warn when a new subcommand is left out.
    case Subcommand::Count: break;
    }
    return kStatusError;
}
