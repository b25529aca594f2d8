// The unit field in a run: its checks once the device is known, the unit's output names, and the
// field written into the run's sequences, patched into a loaded image or as the field alone.
#pragma once

#include <ostream>
#include <string>

#include "device/device.h"
#include "io/io.h"
#include "programmer/programmer.h"
#include "unit/unit_field.h"

namespace vudezo {

class UnitRun {
 public:
  // Checks the unit options of `info` against its device and the run, and names the outputs of
  // `info` for the unit. False after printing why the run is refused.
  bool Prepare(Device& info, const Io& io, std::ostream& con);
  // After the image of `memory` is loaded: the field patched into it, when the run programs that
  // memory. False after the message when the field would cover data of the image.
  bool Patch(Programmer& jtag, UnitMemory memory, std::ostream& con) const;
  // After the image steps of `memory`: the field alone, programmed and verified, when the run does
  // not program that memory from an image.
  void WriteField(Programmer& jtag, const Device& info, UnitMemory memory) const;
  // True when the run writes a flash field alone, whose pages the scan buffers must hold.
  bool WritesFlashField(const Device& info) const;

 private:
  bool active_ = false;
  UnitForm form_ = UnitForm::kWholeFile;
  UnitOptions options_;
  UnitBatch batch_;
  Unit unit_;
  std::string names_[3];
};

}  // namespace vudezo
