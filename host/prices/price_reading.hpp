// A price file's text, or the file, read by a given one-pass reading, the reference reading
// reading what it leaves: zpkhost's readings (price_file.hpp) give theirs, the read benchmark
// builds of it without one of its tricks (one_pass_tricks.hpp).
#ifndef ZPK_HOST_PRICE_READING_HPP
#define ZPK_HOST_PRICE_READING_HPP

#include "prices/one_pass_reading.hpp"
#include "prices/price_file.hpp"

#include <string>
#include <string_view>

namespace zpk::host {

// The prices of a file's `bytes`; `mapped`: they are the file's mapped pages.
PriceTable pricesOfText(std::string_view bytes, const std::string &source, const PriceFileOptions &options, bool mapped,
                        OnePassReader &onePass);

// The prices of the file at `path`.
PriceTable pricesOfFile(const std::string &path, const PriceFileOptions &options, OnePassReader &onePass);

}  // namespace zpk::host

#endif
