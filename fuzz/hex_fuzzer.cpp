// Fuzz target of the Intel HEX reader: the input is one HEX file. It is measured, filled into
// an image of the measured length, refilled into a buffer one byte too short, and loaded by the
// programmer over an earlier image, checking what each of these promises.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_io.h"
#include "hex/hex_file.h"
#include "io/messages.h"
#include "programmer/programmer.h"

namespace {

using vudezo::HexFile;
using vudezo::LoadResult;
using vudezo::Programmer;

// Images up to this length are built; the segment-addressing maximum is a little over 1 MiB.
// Longer ones, reachable with linear addressing, are only measured.
constexpr uint64_t kMaxImage = uint64_t{1} << 21;

// An image that the input's load must leave as it is when it fails.
constexpr char kEarlier[] = ":0400000001020304F2\n:00000001FF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vudezo::fuzz::FuzzIo f;
  f.files["in.hex"] = std::string(reinterpret_cast<const char*>(data), size);
  f.files["earlier.hex"] = kEarlier;

  HexFile measure(f.io);
  const bool ok = measure.Read("in.hex", nullptr, 0);
  const int code = measure.ErrorCode();
  FUZZ_CHECK(ok == (code == vudezo::hex::kOk));
  // Without a buffer neither "cannot open" nor the buffer codes can come.
  FUZZ_CHECK(code == 0 || code == 2 || code == 3 || code == 6);
  FUZZ_CHECK(measure.Get_Error_Text() == std::string(vudezo::msg::kHexResultTexts[code]));

  uint64_t lowest = 0, highest = 0;
  measure.Get_Address_Range(lowest, highest);
  std::vector<uint8_t> image;
  if (ok) {
    const bool noData = lowest == 0xFFFFFFFF && highest == 0;
    FUZZ_CHECK(noData || lowest <= highest);
    const uint64_t length = (highest | 1) + 1;
    if (length <= kMaxImage) {
      image.assign(length, 0xFF);
      HexFile fill(f.io);
      // The filling pass sees what the measuring pass saw, and every byte fits.
      FUZZ_CHECK(fill.Read("in.hex", image.data(), length));
      uint64_t lo = 0, hi = 0;
      fill.Get_Address_Range(lo, hi);
      FUZZ_CHECK(lo == lowest && hi == highest);
      if (!noData) {
        // A buffer that ends before the highest data byte is refused with code 4.
        std::vector<uint8_t> shorter(highest, 0xFF);
        HexFile cut(f.io);
        FUZZ_CHECK(!cut.Read("in.hex", shorter.data(), highest));
        FUZZ_CHECK(cut.ErrorCode() == vudezo::hex::kBufferExceeded);
      }
    }
  }

  Programmer jtag(f.io);
  FUZZ_CHECK(jtag.Load_Hex_Image("earlier.hex", kMaxImage) == LoadResult::kLoaded);
  const std::vector<uint8_t> earlier = jtag.Image();
  f.console.str("");
  const LoadResult result = jtag.Load_Hex_Image("in.hex", kMaxImage);
  const std::string console = f.console.str();
  const std::string opening = vudezo::msg::kReadingHex;
  FUZZ_CHECK(console.compare(0, opening.size(), opening) == 0);
  if (!ok) {
    FUZZ_CHECK(result == LoadResult::kFailed);
    FUZZ_CHECK(console == opening + vudezo::msg::kHexResultTexts[code]);
  } else if (image.empty()) {
    FUZZ_CHECK(result == LoadResult::kTooLarge);
  } else {
    FUZZ_CHECK(result == LoadResult::kLoaded);
    FUZZ_CHECK(jtag.Image() == image);
    FUZZ_CHECK(jtag.ImageLength() == image.size());
  }
  if (result != LoadResult::kLoaded) {
    FUZZ_CHECK(jtag.Image() == earlier);
    FUZZ_CHECK(jtag.ImageLength() == earlier.size());
  }
  return 0;
}
