// The ledger's reading, its checks against a batch, its comment lines and its state. A ledger is
// rewritten whole at each batch's commit, never edited in place, so that a batch that fails
// leaves it as it was; the lock beside it keeps two batches from reading the same state.
#include "plan/ledger.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>

#include "io/hex_digits.h"
#include "io/messages.h"
#include "io/platform.h"
#include "io/scanner.h"
#include "plan/plan.h"
#include "unit/check_value.h"
#include "writer/frame.h"

namespace vudezo {

// Parse compares the first line with this text whole, and WriteHead writes it. Changing a
// character would make ledgers already on disk start with a plain comment line, which Parse
// refuses without the format line before it.
const char kLedgerFormatLine[] =
    "# vudezo ledger, format 1: a row per unit, tab-separated, after the comment lines of its "
    "batch";

namespace {

// The comment lines of a batch: each key opens its line ("# date: ...").
constexpr char kBatchKey[] = "# batch ";
// WriteHead spells these keys out again in its own literals, so a key changed here must be changed
// there too, or ParseComment passes over the line as an unknown comment.
constexpr char kDateKey[] = "# date: ";
constexpr char kFolderKey[] = "# folder: ";
// There is no colon in this key because a number may stand between it and the colon, as in "#
// field 2: ".
constexpr char kFieldKey[] = "# field";
constexpr size_t kFieldKeyLength = sizeof kFieldKey - 1;
// The tab keeps the columns line apart from any other comment that starts with the word "unit".
constexpr char kColumnsKey[] = "# unit\t";
// The name of each output's column, by kind, as the columns line shows it.
constexpr const char* kColumnOf[kOutputKinds] = {"svf", "xsvf", "map"};

const char* MemoryWord(UnitMemory memory) {
  return memory == UnitMemory::kFlash ? "flash" : "eeprom";
}

// Empty cells are kept, so "a", tab, tab, "b" gives three parts and an empty line gives one empty
// part. At the last part `at` is npos, and substr cuts the oversized count at the line's end.
std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = line.find(by, from);
    parts.push_back(line.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// True when the text is `minimum` to `maximum` digits of `base`. Without `value` only the form is
// checked, so a digest of 64 hex digits passes without having to fit a UnitValue.
bool Digits(const std::string& text, unsigned base, size_t minimum, size_t maximum,
            UnitValue* value = nullptr) {
  if (text.size() < minimum || text.size() > maximum) return false;
  UnitValue v = 0;
  for (char c : text) {
    const int d = HexDigitValue(static_cast<unsigned char>(c));
    // HexDigitValue also knows the letters, so the second test is what refuses "1A" in base 10.
    if (d < 0 || static_cast<unsigned>(d) >= base) return false;
    if (value == nullptr) continue;
    // The limit is tested before the multiplication, which could wrap. With a largest value of 255
    // in base 10, 25 followed by 6 is refused, since (255 - 6) / 10 is 24, while 25 followed by 5
    // passes.
    if (v > (~UnitValue{0} - static_cast<unsigned>(d)) / base) return false;
    v = v * base + static_cast<unsigned>(d);
  }
  if (value != nullptr) *value = v;
  return true;
}

// A line shorter than the key simply compares unequal, so no length check is needed first.
bool Starts(const std::string& line, const char* key) {
  return line.compare(0, std::char_traits<char>::length(key), key) == 0;
}

// The line must be at least as long as the key, or substr throws; the callers check the key with
// Starts or know that the line has it.
std::string After(const std::string& line, const char* key) {
  return line.substr(std::char_traits<char>::length(key));
}

std::string DateOf(const FileHeader& header) {
  const std::tm t = header.utc ? platform::UtcTime(header.made) : platform::LocalTime(header.made);
  return Format("%04d-%02d-%02d %02d:%02d:%02d %s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, header.utc ? "UTC" : "local time");
}

std::string WidthText(size_t width) {
  return Counted(width, msg::kByteNoun);
}

}  // namespace

// The lock is taken before the ledger is read and kept in `lock_`, so that the state checked here
// is still the state when the batch rewrites the ledger. On false, `message` says why.
bool Ledger::Open(const Io& io, const char* path, bool lock, std::string& message) {
  path_ = path;
  if (lock && io.lockFile) {
    const std::string lockPath = std::string(path) + ".lock";
    // errno is cleared so that a failure that sets none is not reported with an older error, and
    // it is copied right after the call, before formatting the message can change it.
    errno = 0;
    lock_ = io.lockFile(lockPath,
                        [&] { *io.console << Format(msg::kLedgerWaiting, path) << std::flush; });
    if (!lock_) {
      const int error = errno;
      message = error == ENOLCK ? Format(msg::kLedgerNoLocks, path, lockPath.c_str())
                                : Format(msg::kLedgerCannotLock, path, lockPath.c_str()) +
                                      SystemRefused(lockPath, error);
      return false;
    }
  }
  errno = 0;
  std::unique_ptr<std::istream> in = io.openInput ? io.openInput(path) : nullptr;
  if (!in) {
    const int error = errno;
    // A ledger that does not exist yet is an empty one: no rows, no text, and WriteHead then
    // starts it with the format line. An error of 0, as when there is no openInput, counts the
    // same.
    if (error == ENOENT || error == 0) return true;
    message = Format(msg::kLedgerUnreadable, path) + SystemRefused(path, error);
    return false;
  }
  // The whole text is kept beside the parsed rows, because WriteHead copies it unchanged in front
  // of the new batch.
  text_.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
  if (in->bad()) {
    message = Format(msg::kLedgerUnreadable, path);
    return false;
  }
  return Parse(message);
}

// Reads `text_` line by line into `batches_` and `rows_`, and stops at the first line that does
// not fit, naming its number. The order of the lines matters: a row is read by what the comment
// lines before it said of its batch.
bool Ledger::Parse(std::string& message) {
  uint32_t number = 0;
  size_t from = 0;
  bool legacy = false;  // rows before any batch's comment lines
  while (from < text_.size()) {
    size_t end = text_.find('\n', from);
    // A last line without a newline is still read, while a newline at the very end adds no empty
    // line. An empty line elsewhere goes to ParseRow, which refuses it for having too few cells.
    if (end == std::string::npos) end = text_.size();
    std::string line = text_.substr(from, end - from);
    from = end + 1;
    ++number;
    // Lines ended by CR LF are read like those ended by LF alone, else the CR would stick to the
    // last cell.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line == kLedgerFormatLine) {
      formatted_ = true;
      continue;
    }
    // Comments belong to a ledger that names its format.
    const bool comment = !line.empty() && line[0] == '#';
    if (comment ? !formatted_ || !ParseComment(line) : !ParseRow(line, legacy)) {
      message = Format(msg::kLedgerNotALedger, path_, number, Quoted(line).c_str());
      return false;
    }
  }
  return true;
}

// Only a batch line with a wrong number is refused. Comments of other kinds, such as the tool or
// the command, are passed over, and so are the known keys before the first batch line.
bool Ledger::ParseComment(const std::string& line) {
  if (Starts(line, kBatchKey)) {
    UnitValue n = 0;
    // Batches are numbered from 1 without gaps: after two batches, only "# batch 3" is accepted.
    if (!Digits(After(line, kBatchKey), 10, 1, 9, &n) || n != batches_.size() + 1) return false;
    batches_.emplace_back();
  } else if (!batches_.empty() && Starts(line, kDateKey)) {
    batches_.back().date = After(line, kDateKey);
  } else if (!batches_.empty() && Starts(line, kFolderKey)) {
    batches_.back().folder = After(line, kFolderKey);
  } else if (!batches_.empty() && Starts(line, kFieldKey)) {
    // "# field: ..." for the first field, "# field 2: ..." for the next.
    size_t at = kFieldKeyLength;
    // In "# field 2: " the index goes from the space at 7 over the digit at 8 to the colon at 9.
    // It can stop no further than the line's end, where compare is still allowed.
    if (at < line.size() && line[at] == ' ') {
      while (++at < line.size() && line[at] >= '0' && line[at] <= '9') {
      }
    }
    if (line.compare(at, 2, ": ") == 0) {
      // These phrases are the ones FieldLine writes. A random field is marked as listed too,
      // because its serial is its bytes and not a decimal count. Both vectors grow together, so
      // the place of the line, not its number, is the field's index.
      const bool random = line.find(", rand,") != std::string::npos;
      batches_.back().listed.push_back(random || line.find(", list ") != std::string::npos);
      batches_.back().random.push_back(random);
    }
  } else if (!batches_.empty() && Starts(line, kColumnsKey)) {
    // The columns name each field's memory: "memory", "memory2", ...
    size_t fields = 0;
    // The leading "# " is cut off first. A line with "memory" and "memory2" gives two fields, and
    // ParseRow then expects eight cells for them in each row of the batch.
    for (const std::string& name : Split(After(line, "# "), '\t')) {
      fields += Starts(name, "memory") ? 1 : 0;
    }
    batches_.back().fields = std::max<size_t>(1, fields);
  }
  return true;
}

// Takes one row apart and adds it to `rows_` only when every cell has passed. `legacy` is set here
// by the first row without a batch cell, and the caller hands it on from row to row.
bool Ledger::ParseRow(const std::string& line, bool& legacy) {
  // unit, then serial, bytes, memory and address of each field, then name and digest of each
  // output; the batch last in a ledger that has comment lines.
  const std::vector<std::string> cells = Split(line, '\t');
  // The unit is one cell, each field four and each output two, which is an odd count; the batch
  // cell makes it even. One field and one output give 7 cells, or 8 with the batch.
  const bool withBatch = cells.size() % 2 == 0;
  if (cells.size() < 7) return false;
  UnitValue n = 0;
  // Unit numbers run on from 1 through all batches, so row n is at `rows_[n - 1]`; the 1-based row
  // numbers used further down rely on this.
  if (!Digits(cells[0], 10, 1, 10, &n) || n != rows_.size() + 1) return false;
  Row row;
  if (withBatch) {
    UnitValue b = 0;
    // A row belongs to the batch whose comment lines came last, and its own batch cell must agree
    // with that.
    if (batches_.empty() || !Digits(cells.back(), 10, 1, 9, &b) || b != batches_.size()) {
      return false;
    }
  } else if (!legacy) {
    // Rows of the tool before ledgers had comment lines: one batch, at the ledger's start.
    if (!batches_.empty() || !rows_.empty()) return false;
    batches_.emplace_back();
    legacy = true;
  } else if (batches_.size() != 1) {
    return false;
  }
  row.batch = static_cast<uint32_t>(batches_.size() - 1);
  Batch& batch = batches_.back();
  // Zero stands for a batch without rows yet, which is unambiguous because rows count from 1.
  if (batch.firstRow == 0) batch.firstRow = static_cast<uint32_t>(n);
  batch.lastRow = static_cast<uint32_t>(n);
  const size_t fields = legacy ? 1 : batch.fields;
  const size_t tail = withBatch ? 1 : 0;
  // The first test also keeps the unsigned subtraction in the second from wrapping. Two fields,
  // one output and the batch need 1 + 8 + 2 + 1 = 12 cells; what is left after the fields must
  // come in pairs of name and digest.
  if (cells.size() < 1 + 4 * fields + 2 + tail || (cells.size() - 1 - 4 * fields - tail) % 2 != 0) {
    return false;
  }
  for (size_t f = 0; f < fields; ++f) {
    RowField field;
    if (!ParseRowField(cells, 1 + 4 * f, legacy, batch, f, field)) return false;
    row.fields.push_back(std::move(field));
  }
  const size_t first = 1 + 4 * fields;
  const size_t outputs = (cells.size() - first - tail) / 2;
  for (size_t k = 0; k < outputs; ++k) {
    const std::string& name = cells[first + 2 * k];
    const std::string& digest = cells[first + 1 + 2 * k];
    // The digest is checked for its form and not stored; it lives on in the copied text. The name
    // is kept, for CheckBatch.
    if (name.empty() || digest.size() != 64 || !Digits(digest, 16, 64, 64)) return false;
    row.files.push_back(name);
  }
  rows_.push_back(std::move(row));
  return true;
}

// Reads the four cells from index `c`: serial, bytes, memory and address. `f` is the field's place
// in its batch, by which the kind noted from the comment lines is found.
bool Ledger::ParseRowField(const std::vector<std::string>& cells, size_t c, bool legacy,
                           const Batch& batch, size_t f, RowField& field) const {
  const std::string& bytes = cells[c + 1];
  // Two hex digits make a byte, so an odd length is refused, and the width must be from 1 to
  // kMaxWidth bytes.
  if (bytes.size() < 2 || bytes.size() > 2 * UnitOptions::kMaxWidth || bytes.size() % 2 != 0) {
    return false;
  }
  field.bytes.resize(bytes.size() / 2);
  if (!DecodeHex(bytes.data(), field.bytes.size(), field.bytes.data())) return false;
  if (cells[c + 2] != "flash" && cells[c + 2] != "eeprom") return false;
  field.memory = cells[c + 2] == "flash" ? UnitMemory::kFlash : UnitMemory::kEeprom;
  UnitValue address = 0;
  // The prefix is tested first, so substr(2) is only reached on a cell of at least two characters.
  // Eight hex digits fit 32 bits, so the cast below loses nothing.
  if (cells[c + 3].compare(0, 2, "0x") != 0 ||
      !Digits(cells[c + 3].substr(2), 16, 1, 8, &address)) {
    return false;
  }
  field.address = static_cast<uint32_t>(address);
  // A counter's serial is its decimal value; a list entry's or a random value's, its bytes. A
  // ledger without comment lines does not say which a batch was.
  const std::string& serial = cells[c];
  const bool list = legacy ? serial == UnitBytesText(field.bytes) || !Digits(serial, 10, 1, 39)
                           : f < batch.listed.size() && batch.listed[f];
  UnitValue value = 0;
  // A serial that does not read as a decimal leaves `counter` unset rather than refusing the row;
  // ContinueField then leaves the row out of its search for the largest value.
  if (!list && Digits(serial, 10, 1, 39, &value)) field.counter = value;
  field.random = !legacy && f < batch.random.size() && batch.random[f];
  return true;
}

// Goes through the rows of all batches that wrote the same memory and address. It refuses a
// changed width or coding, then gives the batch either its next counter value or a test for values
// already issued.
bool Ledger::ContinueField(const UnitOptions& unit, FieldHistory& history,
                           std::string& message) const {
  const bool counter = unit.listFile == nullptr && !unit.IsRandom();
  std::optional<UnitValue> largest;
  for (size_t i = 0; i < rows_.size(); ++i) {
    for (const RowField& row : rows_[i].fields) {
      if (row.memory != unit.memory || row.address != unit.address) continue;
      const auto number = static_cast<uint32_t>(i + 1);
      const auto width = static_cast<size_t>(unit.width);
      if (row.bytes.size() != width) {
        message =
            Format(msg::kLedgerFieldWidth, MemoryWord(unit.memory), unit.address,
                   WidthText(row.bytes.size()).c_str(), path_, number, WidthText(width).c_str());
        return false;
      }
      if (!counter || !row.counter) continue;
      // The recorded value is encoded again in the coding and byte order asked for now, and must
      // give the recorded bytes. In two binary bytes 258 is 01 02 with the most significant byte
      // first and 02 01 otherwise, so a switched order shows up here.
      if (EncodeUnitValue(*row.counter, unit.width, unit.coding, unit.msbFirst) != row.bytes) {
        message = Format(msg::kLedgerFieldCoding, number, path_,
                         UnitValueText(*row.counter).c_str(), MemoryWord(unit.memory), unit.address,
                         UnitBytesText(row.bytes).c_str(), CodingName(unit.coding));
        return false;
      }
      // The largest value counts, not the last one, since a later batch may have started its
      // counter lower.
      if (!largest || *row.counter > *largest) largest = row.counter;
    }
  }
  if (unit.startAfterLedger && counter) {
    if (!largest) {
      message = Format(msg::kContinueNoRows, MemoryWord(unit.memory), unit.address, path_);
      return false;
    }
    const UnitValue step = unit.step.value_or(1);
    const UnitValue max = CodingMax(unit.width, unit.coding);
    // The room left is compared with the step because adding first could overflow. With a maximum
    // of 255 and a largest value of 250, a step of 5 still fits and a step of 10 does not. The
    // first test keeps the subtraction from wrapping.
    if (*largest >= max || max - *largest < step) {
      message = Format(msg::kLedgerCounterFull, MemoryWord(unit.memory), unit.address,
                       UnitValueText(*largest).c_str(), path_);
      return false;
    }
    history.next = *largest + step;
  }
  if (!counter) {
    // The set is shared by pointer so that it outlives this call, and copies of the lambda look
    // into the same set instead of each carrying its own.
    auto used = std::make_shared<std::set<std::vector<uint8_t>>>(IssuedOf(unit));
    history.issued = [used](const std::vector<uint8_t>& bytes) { return used->count(bytes) != 0; };
  }
  return true;
}

bool Ledger::Continue(const UnitOptions& unit, UnitHistory& history, std::string& message) const {
  history.ledger = path_;
  history.rows = static_cast<uint32_t>(rows_.size());
  // There is at least one entry even when no field is given. Old entries are overwritten, so
  // nothing carries over from an earlier call.
  history.fields.assign(std::max<size_t>(1, unit.Fields()), FieldHistory{});
  for (size_t k = 0; k < unit.Fields(); ++k) {
    if (!ContinueField(unit.Field(k), history.fields[k], message)) return false;
  }
  return true;
}

// `row` counts from 1, as in the messages, and must be a row that was read.
std::string Ledger::Describe(uint32_t row) const {
  const Batch& batch = batches_[rows_[row - 1].batch];
  return batch.date.empty() ? msg::kLedgerNoDate : batch.date;
}

// Returns the message for the lowest unit whose value the ledger already holds for this field, or
// an empty string when there is none. Counters are checked by arithmetic on the rows, lists by
// looking up each unit's bytes.
std::string Ledger::CheckField(const UnitBatch& batch, size_t k, const UnitOptions& unit) const {
  // Random values were drawn again where the ledger holds them.
  if (batch.IsRandom(k)) return {};
  // A value issued before: the lowest unit that takes one.
  std::optional<std::pair<uint32_t, uint32_t>> issued;  // unit index, row
  std::map<std::vector<uint8_t>, uint32_t> listed;
  for (size_t i = 0; i < rows_.size(); ++i) {
    for (const RowField& row : rows_[i].fields) {
      if (row.memory != unit.memory || row.address != unit.address) continue;
      const auto number = static_cast<uint32_t>(i + 1);
      if (batch.IsList(k)) {
        // emplace leaves an existing entry alone, so the first row that issued the bytes is the
        // one reported.
        listed.emplace(row.bytes, number);
        continue;
      }
      const std::optional<UnitValue> v = DecodeUnitValue(row.bytes, unit.coding, unit.msbFirst);
      // Tells whether the recorded value is one this batch's counter reaches. From 100 in steps of
      // 5 for 10 units, 120 is unit index 4, 122 is passed over, and 150 would be index 10, past
      // the last. The comparison with the start comes first so that the subtraction cannot wrap.
      if (!v || *v < batch.Start(k) || (*v - batch.Start(k)) % batch.Step(k) != 0) continue;
      const UnitValue index = (*v - batch.Start(k)) / batch.Step(k);
      if (index >= batch.Count()) continue;
      // The strict comparison keeps the earliest row when several rows hold the same value.
      if (!issued || index < issued->first) issued = {{static_cast<uint32_t>(index), number}};
    }
  }
  if (batch.IsList(k) && !listed.empty()) {
    for (uint32_t i = 0; i < batch.Count() && !issued; ++i) {
      auto at = listed.find(batch.At(i).BytesOf(k));
      if (at != listed.end()) issued = {{i, at->second}};
    }
  }
  if (!issued) return {};
  const Unit u = batch.At(issued->first);
  return Format(msg::kLedgerValueIssued, u.number, u.SerialOf(k).c_str(), issued->second, path_,
                rows_[issued->second - 1].batch + 1, Describe(issued->second).c_str());
}

// Returns the first conflict found, or an empty string: first a value issued twice, then an output
// that would replace a file the ledger records. `plan.units` must be set.
std::string Ledger::CheckBatch(const Plan& plan, const Io& io) const {
  const UnitBatch& batch = *plan.units;
  const UnitOptions& unit = plan.options.unit;
  for (size_t k = 0; k < unit.Fields(); ++k) {
    std::string message = CheckField(batch, k, unit.Field(k));
    if (!message.empty()) return message;
  }
  // The files the ledger names, by what their names lead to from the folder of their batch.
  const std::string here = io.folder ? io.folder() : std::string(".");
  // Sorted by identity, a row's lowest first: 20 bytes a file.
  std::vector<std::pair<FileIdentity, uint32_t>> named;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Batch& b = batches_[rows_[i].batch];
    for (const std::string& file : rows_[i].files) {
      std::string name = file;
      // A relative name was meant from the folder its batch ran in, so it is joined to that folder
      // when the run is elsewhere. Absolute names, and rows whose batch has no folder noted, are
      // taken as they stand.
      if (!b.folder.empty() && b.folder != here && platform::PathOf(file).is_relative()) {
        name = platform::NameOf(platform::PathOf(b.folder) / platform::PathOf(file));
      }
      named.push_back({io.IdentityOf(name), static_cast<uint32_t>(i + 1)});
    }
  }
  if (named.empty()) return {};
  const auto before = [](const std::pair<FileIdentity, uint32_t>& a,
                         const std::pair<FileIdentity, uint32_t>& b) {
    // The row is the last key, so that among equal identities the earliest row comes first. The
    // sort and the search must use this same order.
    return a.first.high != b.first.high ? a.first.high < b.first.high
           : a.first.low != b.first.low ? a.first.low < b.first.low
                                        : a.second < b.second;
  };
  std::sort(named.begin(), named.end(), before);
  for (uint32_t i = 0; i < batch.Count(); ++i) {
    const Unit u = batch.At(i);
    for (const PlannedOutput& output : plan.outputs) {
      const std::string name = UnitOutputName(output.name, u, batch.NumberDigits());
      const FileIdentity id = io.IdentityOf(name);
      const auto at =
          std::lower_bound(named.begin(), named.end(), std::make_pair(id, uint32_t{0}), before);
      if (at == named.end() || at->first != id) continue;
      return Format(msg::kLedgerFileIsRecord, u.number, RowOf(output.kind).role, name.c_str(),
                    path_, at->second);
    }
  }
  return {};
}

namespace {

// The comment line of field `k`: its place, and its list, random source or counter.
std::string FieldLine(const UnitOptions& unit, const UnitBatch& batch, size_t k, const Io& io) {
  const UnitOptions& f = unit.Field(k);
  // The first field goes without a number and k = 1 becomes "field 2: ", the two forms
  // ParseComment reads.
  const std::string key = k == 0 ? std::string("field: ") : Format("field %u: ", unsigned(k + 1));
  const std::string place = Format("%s 0x%X, %s", MemoryWord(f.memory), f.address,
                                   WidthText(static_cast<size_t>(f.width)).c_str());
  if (batch.IsList(k)) {
    Sha256::Digest digest{};
    std::unique_ptr<std::istream> in = io.openInput ? io.openInput(f.listFile) : nullptr;
    if (in) Sha256::OfStream(*in, digest);
    // ParseComment recognises a list by ", list " and a random field by ", rand,", so these
    // phrases are part of the ledger's format and not free wording.
    return key + place +
           Format(" in address order, list %s, sha256 %s", f.listFile, Sha256::Hex(digest).c_str());
  }
  if (batch.IsRandom(k)) {
    return key + place + " in address order, rand, drawn from the system's random source";
  }
  // Digits as text are written in reading order whatever `msbFirst` says, so that setting is named
  // only for the other codings.
  const bool ascii = f.coding == UnitCoding::kDec || f.coding == UnitCoding::kHex;
  return key + place +
         Format(", %s, %s, ", CodingName(f.coding),
                ascii        ? "digits in reading order"
                : f.msbFirst ? "most significant byte first"
                             : "least significant byte first") +
         "counter from " + UnitValueText(batch.Start(k)) + " step " + UnitValueText(batch.Step(k));
}

}  // namespace

// Writes the old ledger unchanged and then the comment lines of the new batch. The rows are not
// written here and must follow, since the columns line that ends the head describes them.
void Ledger::WriteHead(std::ostream& out, const Plan& plan, const Io& io) const {
  const UnitOptions& unit = plan.options.unit;
  // The format line has to be the first line, so a ledger that lacks it gets it in front of its
  // old rows; without it the comment lines added below could not be read back.
  if (!formatted_) out << kLedgerFormatLine << '\n';
  out << text_;
  std::string head;
  // Without this, a ledger whose last line has no newline would have the batch line glued to its
  // last row.
  if (!text_.empty() && text_.back() != '\n') head += '\n';
  const auto line = [&](const std::string& text) { head += "# " + text + "\n"; };
  line("batch " + std::to_string(BatchNumber()));
  line("date: " + DateOf(plan.header));
  line(std::string("tool: ") + plan.header.banner);
  line("command: " + plan.options.wholeCommandLine);
  // CheckBatch later resolves the relative file names of this batch's rows from this folder.
  line("folder: " + (io.folder ? io.folder() : std::string(".")));
  line("device: " + plan.device.name.value_or(""));
  for (size_t k = 0; k < unit.Fields(); ++k) line(FieldLine(unit, *plan.units, k, io));
  if (unit.check.kind != CheckKind::kNone) {
    const CheckValueOptions& c = unit.check;
    line(Format("check value: %s of flash 0x%X-0x%X at 0x%X, %s", CheckKindName(c.kind), c.first,
                c.last, c.address,
                c.msbFirst ? "most significant byte first" : "least significant byte first"));
  }
  const auto image = [&](const PlannedImage& planned, const char* memory, const char* file) {
    // An image that was not asked for or did not load gets no lines, so the head names only images
    // the batch really had.
    if (!planned.wanted || planned.result != LoadResult::kLoaded) return;
    line(Format("%s hex: %s, sha256 %s", memory, file, Sha256::Hex(planned.fileDigest).c_str()));
    line(Format("%s image: sha256 %s", memory, Sha256::Hex(planned.imageDigest).c_str()));
  };
  image(plan.flash, "flash", plan.options.flashFileName);
  image(plan.eeprom, "eeprom", plan.options.eepromFileName);
  std::string columns = "unit";
  for (size_t k = 0; k < unit.Fields(); ++k) {
    const std::string n = k == 0 ? std::string() : std::to_string(k + 1);
    // For two fields this gives "serial", "bytes", "memory", "address", then "serial2" to
    // "address2". The order is the one ParseRow reads, and the names starting with "memory" are
    // what ParseComment counts.
    columns += "\tserial" + n + "\tbytes" + n + "\tmemory" + n + "\taddress" + n;
  }
  for (const PlannedOutput& output : plan.outputs) {
    const char* name = kColumnOf[static_cast<size_t>(output.kind)];
    columns += std::string("\t") + name + "\t" + name + "_sha256";
  }
  line(columns + "\tbatch");
  out << head;
}

// Collects the bytes of the matching rows over all batches, whatever their kind; a counter's value
// blocks an equal list entry in the same field.
std::set<std::vector<uint8_t>> Ledger::IssuedOf(const UnitOptions& unit) const {
  std::set<std::vector<uint8_t>> used;
  // Without a field (the state of a ledger asked with a list alone), what any field issued.
  const bool any = unit.memory == UnitMemory::kNone;
  for (const Row& row : rows_) {
    for (const RowField& f : row.fields) {
      if (any || (f.memory == unit.memory && f.address == unit.address)) used.insert(f.bytes);
    }
  }
  return used;
}

std::string Ledger::State(const UnitOptions& unit, const Io& io) const {
  if (rows_.empty()) return Format(msg::kLedgerStateEmpty, path_);
  std::string state =
      Format(msg::kLedgerStateHead, path_, Counted(rows_.size(), msg::kUnitNoun).c_str(),
             Counted(batches_.size(), msg::kBatchNoun).c_str());
  for (size_t b = 0; b < batches_.size(); ++b) {
    const Batch& batch = batches_[b];
    state += Format(msg::kLedgerStateBatch, static_cast<unsigned>(b + 1), batch.firstRow,
                    batch.lastRow, batch.date.empty() ? msg::kLedgerNoDate : batch.date.c_str());
  }
  return state + FieldsState(unit) + ListState(unit, io);
}

std::string Ledger::FieldsState(const UnitOptions& unit) const {
  // The fields in the order the ledger first names them.
  struct Field {
    UnitMemory memory;
    uint32_t address;
    size_t width;
    uint64_t units = 0;
    std::optional<UnitValue> largest;
    uint64_t random = 0;  // of the units
  };
  std::vector<Field> fields;
  std::string state;
  for (const Row& r : rows_) {
    for (const RowField& row : r.fields) {
      auto at = std::find_if(fields.begin(), fields.end(), [&](const Field& f) {
        return f.memory == row.memory && f.address == row.address;
      });
      if (at == fields.end()) {
        // The width shown is that of the first row naming the field. The counts start at 0 because
        // the lines below add this row just as they add later ones.
        at = fields.insert(fields.end(), {row.memory, row.address, row.bytes.size(), 0, {}, 0});
      }
      ++at->units;
      at->random += row.random ? 1 : 0;
      if (row.counter && (!at->largest || *row.counter > *at->largest)) at->largest = row.counter;
    }
  }
  for (const Field& f : fields) {
    const std::string width = WidthText(f.width);
    // The order of the cases matters. Without a counter value the field is random only if all its
    // units were; a mix of random and listed units falls to the next case.
    if (!f.largest && f.random == f.units) {
      state += Format(msg::kLedgerStateRandom, MemoryWord(f.memory), f.address, width.c_str(),
                      Counted(f.units, msg::kUnitNoun).c_str());
      continue;
    }
    if (!f.largest) {
      state += Format(msg::kLedgerStateListed, MemoryWord(f.memory), f.address, width.c_str(),
                      Counted(f.units, msg::kUnitNoun).c_str());
      continue;
    }
    // The rows record neither step nor coding, so the next value is worked out with those of the
    // options given now, with a step of 1 when none is set.
    const UnitValue step = unit.step.value_or(1);
    const UnitValue max = CodingMax(static_cast<int>(f.width), unit.coding);
    if (*f.largest >= max || max - *f.largest < step) {
      state += Format(msg::kLedgerStateCounterFull, MemoryWord(f.memory), f.address, width.c_str(),
                      UnitValueText(*f.largest).c_str());
    } else {
      state += Format(msg::kLedgerStateCounter, MemoryWord(f.memory), f.address, width.c_str(),
                      UnitValueText(*f.largest).c_str(), UnitValueText(*f.largest + step).c_str());
    }
  }
  return state;
}

// Says how many entries of the list are still unissued, or returns the message when the list
// cannot be read. Without a list it adds nothing to the state.
std::string Ledger::ListState(const UnitOptions& unit, const Io& io) const {
  if (unit.listFile == nullptr) return {};
  std::vector<UnitListEntry> entries;
  std::string message;
  std::unique_ptr<std::istream> in = io.openInput ? io.openInput(unit.listFile) : nullptr;
  if (!in) return Format(msg::kUnitListUnreadable, unit.listFile);
  if (!ReadUnitList(*in, unit.listFile, unit.width, entries, message)) return message;
  const std::set<std::vector<uint8_t>> used = IssuedOf(unit);
  uint32_t left = 0;
  for (const UnitListEntry& e : entries) left += used.count(e.bytes) == 0 ? 1 : 0;
  const std::string entriesText = Counted(entries.size(), msg::kEntryNoun);
  // Without a memory IssuedOf has gathered the values of all fields, so the message must not name
  // a single one.
  return unit.memory == UnitMemory::kNone
             ? Format(msg::kLedgerStateListLeftAny, unit.listFile, left, entriesText.c_str())
             : Format(msg::kLedgerStateListLeft, unit.listFile, left, entriesText.c_str(),
                      MemoryWord(unit.memory), unit.address);
}

}  // namespace vudezo
