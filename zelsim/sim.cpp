// The order of a zelsim run. Everything that can be refused is refused before the port opens,
// so a harness that waits for the "listening" line either gets a working target or an exit 2.
#include "zelsim/sim.h"

#include <ostream>

#include "io/messages.h"
#include "io/output_file.h"
#include "zelsim/messages.h"
#include "zelsim/options.h"
#include "zelsim/output.h"
#include "zelsim/play.h"
#include "zelsim/server.h"
#include "zelsim/setup.h"

namespace zelsim {

namespace {

int Refuse(const vudezo::Io& io, const std::string& line) {
  *io.console << msg::kPrefix << line << '\n';
  io.console->flush();
  return kBadInput;
}

// An output appears only when committed, so a reader never sees half a number.
bool WritePortFile(const std::string& file, int port, const vudezo::Io& io) {
  auto out = io.createOutput(file);
  if (!out) return false;
  out->Stream() << port << '\n';
  return out->Commit();
}

// What did not end as a finished replay does, each a violation of its own: a file that stops
// before it leaves programming mode, or a player that died, must not pass.
void ReportUnfinished(const SessionEnd& end, ZelTarget& target) {
  if (end.interrupted) {
    target.ReportUnfinished(msg::kStoppedBySignal);
  } else if (!end.quit) {
    target.ReportUnfinished(msg::kNoQuit);
  }
  if (target.InProgMode()) target.ReportUnfinished(msg::kProgModeNotLeft);
}

}  // namespace

int RunZelsim(int argc, const char* const* argv, const vudezo::Io& io) {
  SimOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return Refuse(io, error + msg::kUseHelp);
  if (options.help) {
    PrintHelp(*io.console);
    return kClean;
  }
  if (!options.play.empty() || !options.each.empty()) return RunPlay(options, io);
  if (!CheckAddress(options.address, error)) return Refuse(io, error);
  if (!CheckFilePlaces(options, io, error)) return Refuse(io, error);
  TargetConfig config;
  if (!MakeTargetConfig(options, io, config, error)) return Refuse(io, error);
  Chain chain(config, options.ahead, options.after);
  if (!Preload(options, io, chain.Target(), error)) return Refuse(io, error);
  Outputs outputs;
  if (!OpenOutputs(options, io, outputs, error)) return Refuse(io, error);

  InstallStopHandlers();
  Listener listener;
  bool inUse = false;
  if (!listener.Open(options.port, error, inUse)) return Refuse(io, error);
  if (!options.portFile.empty() && !WritePortFile(options.portFile, listener.Port(), io)) {
    return Refuse(io, vudezo::Format(msg::kCannotCreate, "port", options.portFile.c_str()));
  }
  *io.console << vudezo::Format(msg::kListening, static_cast<unsigned>(listener.Port()));
  io.console->flush();

  int client = listener.Accept(options.timeoutSeconds);
  SessionEnd end;
  RemoteBitbang protocol(chain);
  if (client < 0) {
    if (!StopRequested()) {
      return Refuse(io, vudezo::Format(msg::kNoClient, options.timeoutSeconds));
    }
    end.interrupted = true;
  } else {
    end = Serve(client, protocol, listener);
  }
  ReportUnfinished(end, chain.Target());

  struct Result {
    vudezo::OutputFile* out;
    const char* what;
    const std::string& file;
  };
  if (outputs.flash) WriteIntelHex(outputs.flash->Stream(), chain.Target().Flash());
  if (outputs.eeprom) WriteIntelHex(outputs.eeprom->Stream(), chain.Target().Eeprom());
  if (outputs.fuses) WriteFuses(outputs.fuses->Stream(), chain.Target());
  if (outputs.report) WriteReport(outputs.report->Stream(), chain, protocol, end);
  const Result results[] = {{outputs.flash.get(), "flash dump", options.dumpFlash},
                            {outputs.eeprom.get(), "EEPROM dump", options.dumpEeprom},
                            {outputs.fuses.get(), "fuse dump", options.dumpFuses},
                            {outputs.report.get(), "report", options.report}};
  // All the files of the session or none, as the tool's outputs.
  vudezo::OutputCommit commit;
  for (const Result& r : results) {
    if (r.out == nullptr) continue;
    if (!r.out->Commit()) {
      return Refuse(io, vudezo::Format(msg::kWriteFailed, r.what, r.file.c_str()));
    }
  }
  if (!commit.Finish()) {
    for (const Result& r : results) {
      if (r.out != nullptr && r.file == commit.Failed()) {
        return Refuse(io, vudezo::Format(msg::kWriteFailed, r.what, r.file.c_str()));
      }
    }
    return Refuse(io, vudezo::Format(msg::kWriteFailed, "result", commit.Failed().c_str()));
  }

  if (outputs.report) {
    *io.console << Summary(chain, end) << vudezo::Format(msg::kReportIn, options.report.c_str())
                << '\n';
  } else {
    WriteReport(*io.console, chain, protocol, end);
  }
  io.console->flush();
  return chain.Target().Violations().Total() != 0 ? kViolations : kClean;
}

}  // namespace zelsim
