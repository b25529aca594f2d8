// The check of every unit's output names by the identity of their files, and the compact table
// of what the units before took.
#include "plan/unit_names.h"

#include "io/messages.h"
#include "plan/file_checks.h"
#include "plan/outputs.h"

namespace vudezo {

// Resolves names to file identities and compares those, so two spellings of one path count as the
// same file. The constructor needs `plan.units` set: it gathers the identities of the files the
// batch reads and keeps, and sizes one table for every output of every unit. Check then tests a
// unit against itself, those files and the console, and only then claims its outputs in the table
// shared by all threads. The first clash found ends the check.
UnitNameCheck::UnitNameCheck(const Plan& plan, const Io& io) : plan_(plan), io_(io) {
  std::vector<NamedFile> files = RunInputs(plan.options, io);
  const UnitOptions& unit = plan.options.unit;
  for (size_t k = 0; k < unit.Fields(); ++k) {
    if (unit.Field(k).listFile != nullptr)
      files.push_back({msg::kListRole, unit.Field(k).listFile});
  }
  if (unit.ledgerFile != nullptr) {
    files.push_back({msg::kLedgerRole, unit.ledgerFile});
    files.push_back({msg::kLedgerLockRole, std::string(unit.ledgerFile) + ".lock"});
  }
  for (NamedFile& file : files) {
    // Taken before the move below, which empties `file`.
    const FileIdentity id = io.IdentityOf(file.path);
    fixed_.push_back({std::move(file), id});
  }
  if (io.consoleIdentity) console_ = io.consoleIdentity();
  const uint64_t outputs = uint64_t{plan.units->Count()} * plan.outputs.size();
  // 1000 outputs get 1251 slots. The added 1 keeps a slot free, which ends the probing in Claim,
  // and keeps the size above 0 for its modulus.
  slots_.resize(static_cast<size_t>(outputs + outputs / 4 + 1));
}

std::optional<UnitNameCheck::Clash> UnitNameCheck::Check(uint32_t index,
                                                         const std::vector<std::string>& names) {
  const uint32_t number = index + 1;
  // A batch that continues a ledger names its units by their numbers there.
  const uint32_t shown = plan_.units->At(index).number;
  // Looked up before Claim takes the lock, so `io_` may be called from several threads at once.
  std::vector<FileIdentity> ids;
  ids.reserve(names.size());
  for (const std::string& name : names) ids.push_back(io_.IdentityOf(name));
  const auto role = [&](size_t k) { return RowOf(plan_.outputs[k].kind).role; };
  const auto own = [&](std::string message) { return Clash{number, 0, std::move(message)}; };
  // As a single run's files: each output against those before it, then the files the batch
  // reads and keeps, then the console.
  for (size_t k = ids.size(); k-- > 0;) {
    // Three outputs are compared as 2-0, 2-1, 1-0.
    for (size_t j = 0; j < k; ++j) {
      if (ids[k] != ids[j]) continue;
      return own(Format(msg::kUnitOutputIsOther, shown, role(k), names[k].c_str(), role(j),
                        names[j].c_str()));
    }
  }
  for (size_t k = 0; k < ids.size(); ++k) {
    for (const Fixed& fixed : fixed_) {
      if (ids[k] != fixed.id) continue;
      return own(Format(msg::kUnitOutputIsOther, shown, role(k), names[k].c_str(),
                        fixed.file.role.c_str(), fixed.file.path.c_str()));
    }
    if (console_ && ids[k] == *console_) {
      return own(Format(msg::kUnitOutputIsConsole, shown, role(k), names[k].c_str()));
    }
  }
  for (size_t k = 0; k < ids.size(); ++k) {
    const uint32_t output = static_cast<uint32_t>(k);
    if (std::optional<Entry> other = Claim(ids[k], number, output)) {
      return UnitsClash(*other, number, names[k]);
    }
  }
  return std::nullopt;
}

UnitNameCheck::Clash UnitNameCheck::UnitsClash(const Entry& other, uint32_t unit,
                                               const std::string& name) const {
  // The other unit's name is made again from its number: the table keeps no names.
  const UnitBatch& batch = *plan_.units;
  const std::string otherName = UnitOutputName(plan_.outputs[other.Output()].name,
                                               batch.At(other.unit - 1), batch.NumberDigits());
  const bool lower = unit < other.unit;
  const uint32_t low = lower ? unit : other.unit;
  const uint32_t high = lower ? other.unit : unit;
  // Counts on consecutive unit numbers: when the first is 501, `before` is 500 and the batch's
  // unit 3 is shown as 503.
  const uint32_t before = batch.At(0).number - 1;
  if (otherName == name) {
    return {high, low, Format(msg::kUnitSameName, low + before, high + before, name.c_str())};
  }
  const std::string& lowName = lower ? name : otherName;
  const std::string& highName = lower ? otherName : name;
  return {
      high, low,
      Format(msg::kUnitsOneFile, low + before, high + before, lowName.c_str(), highName.c_str())};
}

std::optional<UnitNameCheck::Entry> UnitNameCheck::Claim(const FileIdentity& id, uint32_t unit,
                                                         uint32_t output) {
  // The shift drops all but 24 bits of the high half: 0x12345678 with output 2 gives 0x34567802.
  // An output index must stay below 256.
  const Entry claim{id.low, static_cast<uint32_t>(id.high << 8) | output, unit};
  std::lock_guard<std::mutex> hold(lock_);
  const size_t size = slots_.size();
  // Entries are never removed, so reaching a free slot proves the identity is not in the table.
  for (size_t at = static_cast<size_t>(id.low % size);; at = at + 1 == size ? 0 : at + 1) {
    Entry& entry = slots_[at];
    if (entry.unit == 0) {
      entry = claim;
      return std::nullopt;
    }
    if (!entry.Same(claim)) continue;
    const Entry other = entry;
    // The identity is the same, so the slot stays right for probing. If 7 holds it and 4 comes, 4
    // is told of 7 and a later 9 of 4.
    if (unit < entry.unit) entry = claim;
    return other;
  }
}

}  // namespace vudezo
