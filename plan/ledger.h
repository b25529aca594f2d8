// The ledger as the line's memory: a batch given one continues it. Its reading and checks (a file
// that is no ledger, a field whose width or coding changed, a value issued before, a file it
// names as a record), the lock that keeps stations apart, the comment lines that explain each
// batch, and its state without a batch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "io/io.h"
#include "unit/unit_field.h"

namespace vudezo {

struct Plan;

// The first line of every ledger: its format and version.
extern const char kLedgerFormatLine[];

class Ledger {
 public:
  // Reads the ledger `path` after taking its lock file (`path`.lock, beside it) through
  // io.lockFile when `lock`; the lock is held as long as the ledger lives. A missing file is an
  // empty ledger; a file without the format line is taken when it holds rows as this tool wrote
  // them before ledgers had one. False with the message to print.
  bool Open(const Io& io, const char* path, bool lock, std::string& message);

  // What a batch of `unit` continues: the ledger's units, -us+'s first value, the list entries it
  // issued. The field's width must match its rows', and a counter's coding too. False with the
  // message to print.
  bool Continue(const UnitOptions& unit, UnitHistory& history, std::string& message) const;
  // The batch of the plan against what the ledger holds: a unit's value issued before, a unit's
  // file the ledger names. The message to print, empty when the batch may go on.
  std::string CheckBatch(const Plan& plan, const Io& io) const;

  // The batch's number in the ledger, from 1.
  uint32_t BatchNumber() const { return static_cast<uint32_t>(batches_.size()) + 1; }
  // Writes the new ledger up to the batch's rows to `out`: its text as it stands (with the format
  // line ahead of rows that had none), then the batch's comment lines.
  void WriteHead(std::ostream& out, const Plan& plan, const Io& io) const;

  // What `-ou` alone prints: the batches, the units, each field's next counter value and, with
  // a list, the entries left.
  std::string State(const UnitOptions& unit, const Io& io) const;

 private:
  struct Batch {
    std::string date;    // empty for the rows of a ledger without comment lines
    std::string folder;  // where its names are relative to; empty: the current folder
    // For each of its fields, true where the values are no counter's (a list's, random).
    std::vector<bool> listed;
    std::vector<bool> random;  // and where they are random values
    size_t fields = 1;         // the fields of each row, as its columns line names them
    uint32_t firstRow = 0, lastRow = 0;
  };
  struct RowField {
    UnitMemory memory = UnitMemory::kNone;
    uint32_t address = 0;
    std::optional<UnitValue> counter;  // the serial of a counter's field
    bool random = false;
    std::vector<uint8_t> bytes;
  };
  struct Row {
    uint32_t batch = 0;  // index into batches_
    std::vector<RowField> fields;
    std::vector<std::string> files;
  };
  bool Parse(std::string& message);
  // The state's lines of each field, and of the list's entries left.
  std::string FieldsState(const UnitOptions& unit) const;
  std::string ListState(const UnitOptions& unit, const Io& io) const;
  // One comment line, one row, and one field of a row's cells from cell `c`; false for a line
  // that no ledger holds.
  bool ParseComment(const std::string& line);
  bool ParseRow(const std::string& line, bool& legacy);
  bool ParseRowField(const std::vector<std::string>& cells, size_t c, bool legacy,
                     const Batch& batch, size_t f, RowField& field) const;
  bool ContinueField(const UnitOptions& unit, FieldHistory& history, std::string& message) const;
  std::string CheckField(const UnitBatch& batch, size_t k, const UnitOptions& unit) const;
  // The field's bytes of every row of the field of `unit`, whichever of a row's fields it is.
  std::set<std::vector<uint8_t>> IssuedOf(const UnitOptions& unit) const;
  std::string Describe(uint32_t row) const;  // the batch and date of a row, from 1

  const char* path_ = nullptr;
  std::shared_ptr<void> lock_;
  std::string text_;
  bool formatted_ = false;  // the format line is there
  std::vector<Batch> batches_;
  std::vector<Row> rows_;
};

}  // namespace vudezo
