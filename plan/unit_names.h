// The names of a batch's units as files: each unit's outputs held, as the unit is made, against
// the files the batch reads, the ledger, the console, the unit's other outputs and every other
// unit's, by the identity of the file each name leads to.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/io.h"
#include "plan/plan.h"

namespace vudezo {

class UnitNameCheck {
 public:
  // `plan` (with its batch) and `io` must outlive the check.
  UnitNameCheck(const Plan& plan, const Io& io);

  // A unit whose file cannot be written: two units' files meet (`unit` is the higher number,
  // `partner` the lower), or the unit's file is another file of the run (`partner` is 0).
  struct Clash {
    uint32_t unit = 0;
    uint32_t partner = 0;
    std::string message;
    // Of the clashes found on several threads, the one a batch reports is the same whatever
    // the threads' order: the lowest unit, against the lowest partner.
    bool Before(const Clash& other) const {
      return unit != other.unit ? unit < other.unit : partner < other.partner;
    }
  };

  // Checks the names of the unit at `index` (from 0), one for each of the plan's outputs in
  // its order, and records them for the other units. Units may be checked on several threads
  // at once, in any order: where two units meet, whichever comes second finds the clash.
  std::optional<Clash> Check(uint32_t index, const std::vector<std::string>& names);

 private:
  // What the batch keeps of each output, 16 bytes: 88 bits of its file's identity, which output
  // of which unit it is.
  struct Entry {
    uint64_t low = 0;   // of the identity
    uint32_t high = 0;  // the identity's low 24 bits of its high half, then the output
    uint32_t unit = 0;  // the unit's number, from 1; 0 for a free slot
    uint32_t Output() const { return high & 0xFF; }
    bool Same(const Entry& other) const {
      return low == other.low && (high >> 8) == (other.high >> 8);
    }
  };
  // Records `id` as the unit's output; the other unit that holds it when one does. The table
  // keeps the lower of the two, so that every later unit is told against it.
  std::optional<Entry> Claim(const FileIdentity& id, uint32_t unit, uint32_t output);
  Clash UnitsClash(const Entry& other, uint32_t unit, const std::string& name) const;

  const Plan& plan_;
  const Io& io_;
  struct Fixed {
    NamedFile file;
    FileIdentity id;
  };
  std::vector<Fixed> fixed_;
  std::optional<FileIdentity> console_;
  std::mutex lock_;
  // Made once for every output of the batch, filled to at most 4/5: it never grows, so that a
  // batch holds no second table while it would copy one.
  std::vector<Entry> slots_;
};

}  // namespace vudezo
