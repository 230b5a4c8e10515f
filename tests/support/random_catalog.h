// Random catalog files for the tests that hold two readers of the catalog
// file side by side (the tree reader and the stream, a node line taken at
// once and field by field): volumes, directory nodes and entries of every
// sort a catalog holds (erased entries and volumes, volumes of one name,
// comments of any bytes, directory paths longer than 80 characters, sizes
// and dates at their limits), long names of any bytes in a trailer, records
// of kinds the reader does not know, node lines in the writer's form and in
// the other forms a reader takes (blanks and tabs between the fields, signs,
// line ends of LF or CR alone, blank lines between the node lines); and now
// and then the file damaged (cut short, a byte changed, lines after the
// end, the trailer edited).
#pragma once

#include <random>
#include <string>

struct RandomCatalogFile {
    std::string bytes;
    bool damaged = false;  // the file as made was changed afterwards
};

RandomCatalogFile makeRandomCatalog(std::mt19937& random);
