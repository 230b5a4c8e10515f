// What the subcommands (find, list, read) share: their exit statuses, their
// messages, the settings and the catalog file they work on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct CatalogStreamPlan;
struct CatalogStreamVisitor;

// As grep has them: something found (or done), nothing found, an error.
constexpr int kStatusFound = 0;
constexpr int kStatusNothing = 1;
constexpr int kStatusError = 2;

// "tavix: ", the text and a line end on standard error.
void commandError(std::string_view text);

// The catalog file's name: the one given (a host text, taken in code page
// 437 and in capitals, as the screen takes its command line's), else the
// default catalog name of the settings. Becomes currentCatalogName.
std::string commandCatalogName(const std::optional<std::string>& given);

// Reads the named catalog file into a new catalog. False, after a message,
// when the file does not open or does not read whole: a DOS error, a line
// that cannot be read, an early end, too little memory. A file that does not
// exist is one of these, or with `missingIsNew` a new, empty catalog (the
// screen's "New File? (Y/N)" answered Y).
bool readCommandCatalog(const std::string& name, bool missingIsNew);

// Streams the named catalog file to the visitor (catalog_stream.h), with
// the same messages as readCommandCatalog: false, after the message, when
// the file does not open or does not read whole, in which case what the
// visitor was handed is not to be used. `plan` is left as the stream went;
// a second stream of the same file given it walks the file once, as the
// last walk of the first did (and says nothing of the trailer again).
bool streamCommandCatalog(const std::string& name, const CatalogStreamVisitor& visitor, CatalogStreamPlan& plan);

// A host text (UTF-8, as arguments come) in code page 437: characters that
// code page 437 has become that code, others "_", as in host file names.
std::string argumentText(std::string_view text);
