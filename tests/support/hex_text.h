// Intel HEX text for tests: records with their checksums worked out, so that a case states only
// what it is about (a type, an address, a broken checksum) and never a hand-computed byte.
//
// The lines come from the product's record formatter (hex/hex_record.h), the one zelsim writes
// its dumps with, rather than from a second formatter of the tests' own. That is sound because
// the formatter is checked apart from the reader it feeds here: HexRecordLineTest pins it to
// lines spelled out by hand, the replays compare zelsim's dumps with srec_cmp, and the reader is
// tested on hand-written records and on files that srec_cat wrote (hex_srec_test). A fault
// shared by the formatter and the reader would therefore still fail a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vudezo::testing {

// One record line. `checksumDelta` is added to the correct checksum, to break it on purpose.
std::string HexRecordText(uint8_t type, uint16_t address, const std::vector<uint8_t>& bytes,
                          int checksumDelta = 0);

std::string DataRecord(uint16_t address, const std::vector<uint8_t>& bytes);
std::string SegmentRecord(uint16_t segment);
std::string LinearRecord(uint16_t upper);
std::string EndRecord();

// A whole file that puts `bytes` at the 32-bit `address` in one data record, reaching above
// 64 KiB through an extended linear address record. The bytes must not cross a 64 KiB boundary.
std::string HexFileWith(uint32_t address, const std::vector<uint8_t>& bytes);

// A whole file of `bytes` from `address` on, 16 bytes a record, as HEX files usually come. The
// bytes must lie below 64 KiB.
std::string HexImage(const std::vector<uint8_t>& bytes, uint32_t address = 0);

}  // namespace vudezo::testing
