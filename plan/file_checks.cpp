// The checks of a run's files against each other, by file identity (io/io.h FindFileClash).
#include "plan/file_checks.h"

#include "io/messages.h"
#include "plan/outputs.h"

namespace vudezo {

std::vector<NamedFile> RunInputs(const Options& o, const Io& io) {
  std::vector<NamedFile> inputs;
  // A batch's unit files read the images they are given, programmed or not.
  const bool units = o.unit.Fields() > 0;
  if ((units || (o.operations & op::kFlashImage)) && o.flashFileName != nullptr) {
    inputs.push_back({msg::kFlashInputRole, o.flashFileName});
  }
  if ((units || (o.operations & op::kEepromImage)) && o.eepromFileName != nullptr) {
    inputs.push_back({msg::kEepromInputRole, o.eepromFileName});
  }
  inputs.push_back({msg::kDeviceFileRole, io.deviceFile});
  return inputs;
}

bool ReportFileClash(const std::optional<FileClash>& clash, std::ostream& con) {
  if (!clash) return false;
  if (clash->other != nullptr) {
    con << Format(msg::kOutputIsOther, clash->output->role.c_str(), clash->other->role.c_str());
  } else {
    con << Format(msg::kOutputIsConsole, clash->output->role.c_str());
  }
  return true;
}

bool CheckFilePlaces(const Options& o, const Io& io, std::ostream& con) {
  std::vector<NamedFile> outputs;
  for (const OutputRow& row : kOutputTable) {
    const char* name = o.outputNames[static_cast<size_t>(row.kind)];
    if (name != nullptr) outputs.push_back({row.role, name});
  }
  return !ReportFileClash(FindFileClash(io, outputs, RunInputs(o, io)), con);
}

// The ledger may not be a file the run reads, nor a list, nor the console's stream. The units'
// files are held against it, and against each other, as each unit is made.
bool CheckLedgerPlace(const Options& o, const Io& io, std::ostream& con) {
  const UnitOptions& unit = o.unit;
  if (unit.ledgerFile == nullptr) return true;
  std::vector<NamedFile> inputs = RunInputs(o, io);
  for (size_t k = 0; k < unit.Fields(); ++k) {
    const char* list = unit.Field(k).listFile;
    if (list != nullptr) inputs.push_back({msg::kListRole, list});
  }
  const std::vector<NamedFile> ledger = {{msg::kLedgerRole, unit.ledgerFile}};
  return !ReportFileClash(FindFileClash(io, ledger, inputs), con);
}

}  // namespace vudezo
