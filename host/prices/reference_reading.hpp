// The reference reading of a price file: every line cut first, the dialect told from all of them,
// every date tried in every form. It reads every file the reader accepts and names every fault;
// the one-pass reading is held to it (the same table, or the same error), and hands it every file
// it cannot read itself.
#ifndef ZPK_HOST_REFERENCE_READING_HPP
#define ZPK_HOST_REFERENCE_READING_HPP

#include "prices/price_file.hpp"

#include <string>

namespace zpk::host {

// The prices of `text`, a file's UTF-8 text whose lines end in `lineEnd`, the options already
// checked. Throws InputError naming `source`, the reason and, for a bad row, its line number.
PriceTable pricesReference(std::string text, const std::string &source, const PriceFileOptions &options,
                           char lineEnd);

}  // namespace zpk::host

#endif
