// The unit field: the bytes that make each unit of a batch unique (a serial number, a MAC
// address, a key), as a counter in one of four codings or as entries of a list file; the checks
// that refuse a batch before anything is written; the names of each unit's outputs and its row
// of the ledger.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/io.h"
#include "io/sha256.h"
#include "unit/unit_options.h"

namespace vudezo {

// How a run writes the field: patched into the image of its memory when the run programs that
// memory from an image, else in unit files that program and verify the field alone.
enum class UnitForm { kWholeFile, kUnitFile };

// One field's value of a unit.
struct FieldValue {
  std::string serial;          // decimal for a counter, hex digits for a list entry or a key
  std::vector<uint8_t> bytes;  // in address order
};

// One unit of a batch.
struct Unit {
  uint32_t number = 0;           // from 1
  std::string serial;            // the first field's, decimal for a counter, else hex digits
  std::vector<uint8_t> bytes;    // the first field, in address order
  std::vector<FieldValue> more;  // the fields after the first, in the command line's order

  const std::string& SerialOf(size_t k) const { return k == 0 ? serial : more[k - 1].serial; }
  const std::vector<uint8_t>& BytesOf(size_t k) const { return k == 0 ? bytes : more[k - 1].bytes; }
};

// An entry of a list file: its line (from 1) and its bytes.
struct UnitListEntry {
  uint32_t line = 0;
  std::vector<uint8_t> bytes;
};

// The field's bytes of `value` in `coding`: binary least significant byte first unless
// `msbFirst`; BCD two decimal digits a byte, in the same byte order; dec and hex ASCII digits,
// zero-padded to the width, in reading order. The value must fit (CodingHolds).
std::vector<uint8_t> EncodeUnitValue(UnitValue value, int width, UnitCoding coding, bool msbFirst);
// True when `value` fits a field of `width` bytes in `coding`: below 256^w, 100^w, 10^w or 16^w.
bool CodingHolds(UnitValue value, int width, UnitCoding coding);
// The largest value a field of `width` bytes holds in `coding`.
UnitValue CodingMax(int width, UnitCoding coding);
std::string UnitValueText(UnitValue value);  // decimal
const char* CodingName(UnitCoding coding);

// Reads a list file: one entry a line, exactly `width` bytes as hex digits, ':' or '-' allowed
// between bytes; blank lines and lines starting with '#' are skipped. False with the message
// (naming the file `name`) for a line of the wrong form and for a value that two lines hold.
bool ReadUnitList(std::istream& in, const std::string& name, int width,
                  std::vector<UnitListEntry>& entries, std::string& message);

// What a ledger issued for one field of a batch that continues it.
struct FieldHistory {
  std::optional<UnitValue> next;  // -us+: the first value after the largest it issued
  // True for a value it issued for the field: a list entry the batch leaves out, a random value
  // drawn again.
  std::function<bool(const std::vector<uint8_t>&)> issued;
};

// What a ledger issued before a batch that continues it.
struct UnitHistory {
  const char* ledger = nullptr;      // its name, for the messages
  uint32_t rows = 0;                 // the units it holds: the batch numbers its own from rows + 1
  std::vector<FieldHistory> fields;  // one for each field of the batch
};

// Fills `bytes` with `count` bytes of the system's cryptographic random source; false when it
// fails. The batch draws through it (tests give their own).
using RandomSource = std::function<bool(uint8_t* bytes, size_t count)>;

// The field's value of `bytes` in `coding`, the way back of EncodeUnitValue; none for bytes that
// no value of the coding gives.
std::optional<UnitValue> DecodeUnitValue(const std::vector<uint8_t>& bytes, UnitCoding coding,
                                         bool msbFirst);
// Upper-case hex digits of `bytes`, as the ledger and the messages show a field.
std::string UnitBytesText(const std::vector<uint8_t>& bytes);

// The units of one run, each made when asked for, so that a counter's batch holds nothing per
// unit.
class UnitBatch {
 public:
  // Checks `unit` as a batch on its own (a counter that outgrows its coding, a list with
  // a counter's options, -ub with an ASCII coding, a list that cannot be read, has a bad line or
  // holds fewer units than -un asks for) and reads the list file through `io`; with `history`,
  // continues a ledger. False with the message to print.
  // Every field of `unit` is prepared for the batch's count; random values are drawn through
  // `random` (the system's source when empty), each again while the batch or the ledger holds
  // it.
  bool Prepare(const UnitOptions& unit, const Io& io, std::string& message,
               const UnitHistory* history = nullptr, const RandomSource& random = {});
  uint32_t Count() const { return count_; }
  Unit At(uint32_t index) const;  // index from 0
  // The digits of the last unit's number: {n} is zero-padded to them.
  int NumberDigits() const { return digits_; }
  // The first field's, or field `k`'s.
  bool IsList(size_t k = 0) const { return fields_[k].options.listFile != nullptr; }
  bool IsRandom(size_t k = 0) const { return fields_[k].options.IsRandom(); }
  UnitValue Start(size_t k = 0) const { return fields_[k].start; }
  UnitValue Step(size_t k = 0) const { return fields_[k].step; }
  size_t Fields() const { return fields_.size(); }
  // The text a message shows for unit `index`: its first field's serial, never a secret.
  std::string ShownSerial(uint32_t index) const;

 private:
  struct Field {
    UnitOptions options;  // without `more`
    UnitValue start = 0;
    UnitValue step = 1;
    std::vector<UnitListEntry> list;
    std::vector<uint8_t> random;  // count * width bytes
  };
  bool PrepareField(Field& field, const Io& io, std::string& message, const UnitHistory* history,
                    const FieldHistory* past, bool first);
  // A field of list entries: those the ledger has not issued, as many as the batch takes.
  bool PrepareList(Field& field, const Io& io, std::string& message, const UnitHistory* history,
                   const FieldHistory* past, bool first);
  bool DrawRandom(Field& field, const FieldHistory* past, const RandomSource& random,
                  std::string& message);
  FieldValue ValueOf(const Field& field, uint32_t index) const;

  std::vector<Field> fields_;
  uint32_t count_ = 0;
  int digits_ = 1;
  uint32_t first_ = 0;  // the units of a ledger before this batch's first
};

UnitForm FormOf(const UnitOptions& unit, uint32_t operations);
// True when some field of the batch is patched into its image: the run then programs a memory
// and writes no unit file's compare of the common data.
bool AnyWholeFile(const UnitOptions& unit, uint32_t operations);

// The checks of a batch against the device and the run, in order: unit options without a field;
// a field in a memory the device lacks or past its end; an erase in a run that then programs
// nothing but unit files; with more than one unit, an output name without {n} or {serial}
// (`outputs` holds each output given, in its role). The message to print, empty when the batch
// may go on.
std::string CheckUnitRun(const UnitOptions& unit, int32_t flashSize, int32_t eepromSize,
                         uint32_t operations, uint32_t count,
                         const std::vector<NamedFile>& outputs);

// The first address of the field at which `image` holds a byte that is not 0xFF; the image's
// bytes past its end count as 0xFF. -1 when there is none.
int64_t FieldOverData(const std::vector<uint8_t>& image, uint32_t address, int width);
// `image` with the field's bytes at `address`, grown with 0xFF (to whole 16-bit words) when the
// field lies past its end.
void PatchField(std::vector<uint8_t>& image, uint32_t address, const std::vector<uint8_t>& bytes);

bool HoldsUnitPlaceholder(const std::string& name);
// `pattern` with every {n}, {serial} and {serial2}... replaced by the unit's.
std::string UnitOutputName(const std::string& pattern, const Unit& unit, int numberDigits);
// The field that the first {serial} or {serialK} of `name` names, from 0, at or after the
// character `from`; none when there is none. `at` is set to the placeholder's place.
std::optional<size_t> SerialPlaceholder(const std::string& name, size_t from, size_t& at,
                                        size_t& length);

// One row of the ledger: unit number, then each field's serial, bytes (upper-case hex), memory
// and address, then the name and SHA-256 of each of the unit's outputs, and last the batch's
// number in the ledger, tab-separated.
std::string LedgerRow(const Unit& unit, const UnitOptions& fields,
                      const std::vector<std::pair<std::string, Sha256::Digest>>& outputs,
                      uint32_t batch);

}  // namespace vudezo
