// Sockets and signals, the only part of zelsim that the unit tests leave out.
#include "zelsim/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "io/messages.h"
#include "zelsim/messages.h"

namespace zelsim {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnStop(int) {
  stopRequested = 1;
}

// How long one wait for the socket lasts before a stop request is looked at again.
constexpr int kPollMs = 200;

// A client that does not read its answers fills the socket: the wait for room is bounded, so a
// stop request still ends the session.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    if (StopRequested()) return false;
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, kPollMs);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() {
  return stopRequested != 0;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

bool Listener::Open(int port, std::string& error, bool& inUse) {
  inUse = false;
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) {
    error = vudezo::Format(msg::kSocketError, static_cast<unsigned>(port), std::strerror(errno));
    return false;
  }
  int one = 1;
  // A port that a finished session left in TIME_WAIT can be taken again at once; a port that
  // another program listens on still cannot.
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 1) != 0) {
    inUse = errno == EADDRINUSE;
    error = inUse ? vudezo::Format(msg::kPortInUse, static_cast<unsigned>(port))
                  : vudezo::Format(msg::kSocketError, static_cast<unsigned>(port),
                                   std::strerror(errno));
    return false;
  }
  // Accepting never blocks: a client that went away between poll and accept is no hang.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return true;
}

int Listener::Accept(int timeoutSeconds) {
  int waited = 0;
  while (!StopRequested()) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMs);
    if (ready > 0) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client >= 0) {
        int one = 1;
        // Answers to 'R' are single bytes that the client waits for.
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return client;
      }
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EWOULDBLOCK) {
        return -1;
      }
      continue;
    }
    if (ready < 0 && errno != EINTR) return -1;
    waited += kPollMs;
    if (timeoutSeconds > 0 && waited >= timeoutSeconds * 1000) return -1;
  }
  return -1;
}

bool Listener::TurnAway() {
  int other = ::accept(fd_, nullptr, nullptr);
  if (other < 0) return false;
  ::close(other);
  return true;
}

SessionEnd Serve(int fd, RemoteBitbang& protocol, Listener& listener) {
  SessionEnd end;
  std::vector<char> buffer(1 << 16);
  std::string replies;
  while (!protocol.QuitReceived() && !StopRequested()) {
    pollfd p[2] = {{fd, POLLIN, 0}, {listener.Fd(), POLLIN, 0}};
    int ready = ::poll(p, 2, kPollMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) break;
    if ((p[1].revents & POLLIN) && listener.TurnAway()) ++end.turnedAway;
    if (p[0].revents == 0) continue;
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    replies.clear();
    protocol.Feed(buffer.data(), static_cast<size_t>(n), replies);
    if (!replies.empty() && !SendAll(fd, replies)) break;
  }
  end.quit = protocol.QuitReceived();
  end.interrupted = !end.quit && StopRequested();
  ::close(fd);
  return end;
}

}  // namespace zelsim
