// The execution of a plan: one pass of the programming sequences over a set of writers (the
// console echo and every output of the plan), then the commit that puts the outputs in place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/io.h"
#include "plan/plan.h"
#include "plan/unit_change.h"
#include "writer/replay_cost.h"

namespace vudezo {

// Creates the file of the plan's output number `output` at `name`; null with errno set when it
// cannot be created. A batch's sink hashes each file and keeps it for the batch's commit.
using OutputSink =
    std::function<std::unique_ptr<OutputFile>(size_t output, const std::string& name)>;

class Execution {
 public:
  // `plan`, `io` and `change` must outlive the execution. With `change`, the execution writes
  // the plan as one unit of a batch changes it (its names, images and fields), takes the
  // change's images for its own, and leaves its files to the batch's commit.
  // The outputs are created through `sink` where one is given, else as the run's own files
  // (io.createOutput, after what a killed run left beside them is cleared).
  Execution(const Plan& plan, const Io& io, UnitChange* change = nullptr,
            OutputSink sink = nullptr);
  ~Execution();
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  // Writes every output of the plan to its end, showing the run's progress on the console.
  // False, with the message printed, when a step failed; then nothing is left to commit.
  bool Write();
  // Puts the written outputs in place; false, with the message printed, when one could not be.
  bool Commit();
  // With -r, after the commit: one line for each output that a player replays, with the cost
  // its writer counted.
  void ShowReplayCosts() const;
  // What each output's replay takes, in the plan's order; none for an output no player replays.
  std::vector<std::optional<ReplayCost>> ReplayCosts() const;
  // After a failed Write(): true when every output had been created, so that the failure came
  // later; and the system error number of the creation that failed, 0 for none.
  bool Opened() const { return opened_; }
  int OpenError() const { return openError_; }

 private:
  // The name of the plan's output at `output`: the change's own in a batch.
  const std::string& NameOf(size_t output) const;
  bool Open();
  bool Sequences();
  // An image as a run has always shown it: its reading where it is programmed. The change's own
  // image, where it has one, is taken for the programmer.
  bool UseImage(const PlannedImage& image, const char* tooLarge, bool flash);
  // A unit file's fields alone, each on its own (the bytes between two of them are not the
  // unit's), after the steps of their memory's image.
  void WriteFieldsAlone(bool flash);
  // A unit file meets the chip that the common file left: it compares a sample of that first,
  // its own fields masked, so that on any other chip it fails before it changes anything.
  void CompareCommon();
  bool FusesAndLock();
  // The message of the first output, in the table's order, that failed: first of one that does
  // not fit the player of -j.
  void ReportWriteError();
  void ReportMisfit(const OutputRow& row, const ProfileMisfit& misfit);

  const Plan& plan_;
  const Io& io_;
  UnitChange* change_;
  OutputSink sink_;
  bool opened_ = false;
  int openError_ = 0;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Writes and commits one plan; the run's exit status.
int Execute(const Plan& plan, const Io& io);

}  // namespace vudezo
