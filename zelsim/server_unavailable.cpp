// The TCP side where the system has no POSIX sockets (Windows): zelsim.exe plays files with
// --play, and refuses to serve a port with one line instead.
#include "zelsim/messages.h"
#include "zelsim/server.h"

namespace zelsim {

void InstallStopHandlers() {}

bool StopRequested() {
  return false;
}

Listener::~Listener() = default;

bool Listener::Open(int, std::string& error, bool& inUse) {
  inUse = false;
  error = msg::kNoPortHere;
  return false;
}

int Listener::Accept(int) {
  return -1;
}

bool Listener::TurnAway() {
  return false;
}

SessionEnd Serve(int, RemoteBitbang&, Listener&) {
  return {};
}

}  // namespace zelsim
