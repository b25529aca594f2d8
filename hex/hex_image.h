// A memory image built from an Intel HEX file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/io.h"
#include "io/sha256.h"

namespace vudezo {

enum class LoadResult { kLoaded, kFailed, kTooLarge };

// Builds the image of a HEX file in two passes, measure then fill, into `image`: whole 16-bit
// words from address 0, ending with the word that holds the highest data byte, 0xFF where the
// file has no data. Prints the progress line and, on failure, why. An image longer than
// `maxLength` bytes is refused before it is allocated, and `image` is left as it was. With
// `fileDigest`, a loaded image also gives the SHA-256 of the whole file, taken in the pass that
// filled the image.
LoadResult LoadHexImage(const Io& io, const std::string& fileName, uint64_t maxLength,
                        std::vector<uint8_t>& image, Sha256::Digest* fileDigest = nullptr);

}  // namespace vudezo
