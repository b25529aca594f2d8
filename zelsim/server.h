// The TCP side of zelsim: a listening socket on the loopback interface, one client, and the
// loop that feeds the client's bytes to the protocol decoder and sends the answers back.
#pragma once

#include <string>

#include "zelsim/output.h"
#include "zelsim/remote_bitbang.h"

namespace zelsim {

class Listener {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Listens on 127.0.0.1:port (0: a free port). False with `error` set; `inUse` tells a port
  // that another program holds.
  bool Open(int port, std::string& error, bool& inUse);
  int Port() const { return port_; }
  // Waits for one client, at most `timeoutSeconds` (0: for ever). -1 on a timeout or a stop.
  int Accept(int timeoutSeconds);
  int Fd() const { return fd_; }
  // Accepts a client that is waiting and closes it at once; false when none was there.
  bool TurnAway();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Stops waiting and serving at SIGINT and SIGTERM, so that the dumps are still written.
void InstallStopHandlers();
bool StopRequested();

// Serves the client on `fd` until it quits or disconnects, or a stop is requested; closes `fd`.
// Other clients that `listener` gets meanwhile are closed at once: one session per run.
SessionEnd Serve(int fd, RemoteBitbang& protocol, Listener& listener);

}  // namespace zelsim
