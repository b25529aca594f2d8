// FileWriter: what every writer of a file shares: the file it is handed, whose creation is its
// caller's, the file's commit and the system's error for it, and the player the file is held
// against. ProgramFileWriter adds what the files a player replays share: their comment levels and
// the frame that opens and ends them.
#pragma once

#include <cstdint>
#include <memory>

#include "io/io.h"
#include "writer/player_profile.h"
#include "writer/writer.h"

namespace vudezo {

class FileWriter : public Writer {
 public:
  // The file the writer fills, created by the caller through the sink of its choice. Given
  // before the run begins.
  void Open(std::unique_ptr<OutputFile> file);
  // Commits the file and lets it go; false when it could not be put in place.
  bool Commit() override;
  int FileError() const override { return file_ ? file_->Error() : fileError_; }
  // The first scan or record that does not fit the player, once End() has failed for it; null
  // when everything fits, or when no player reads the file.
  const ProfileMisfit* Misfit() const { return check_.Fits() ? nullptr : &check_.Misfit(); }

 protected:
  // What a writer makes ready once it has its file.
  virtual void Opened() {}

  std::unique_ptr<OutputFile> file_;
  int fileError_ = 0;  // of the file's commit, once it is gone
  ProfileCheck check_;
};

class ProgramFileWriter : public FileWriter {
 public:
  // Comments above `level` are left out of the file. Set before the run begins.
  void Set_Comment_Level(uint8_t level) {
    fileLevel_ = level;
    UpdateReach();
  }
  // The player the file is for: every scan is checked against what it takes, and each timed
  // wait is followed by a compare of the ready flag if the player wants it. Set before the run
  // begins.
  void SetPlayer(const PlayerProfile& profile);

  // The frame: the header lines and the init sequence around the format's own opening, the
  // chain, and the way to Run-Test/Idle; at the end, the way back to reset.
  void Begin(const FileHeader& header) final;
  // False when anything could not be written or does not fit the player.
  bool End() final;

 protected:
  explicit ProgramFileWriter(uint8_t fileLevel) : fileLevel_(fileLevel) {}
  // The format's statements of the opening, after the init heading; `header` for their cost.
  virtual void Opening(const FileHeader& header) = 0;
  // The format's last statements after the EOF heading, handed to the file; false when the file
  // failed.
  virtual bool Closing() = 0;
  // What the player asks of the format beyond the checks of every file.
  virtual void PlayerSet(const PlayerProfile&) {}

  uint8_t fileLevel_;

 private:
  // A player named sees the sequences' headings (level 2), which name a scan that does not fit
  // it, whatever the file keeps.
  void UpdateReach();
};

}  // namespace vudezo
