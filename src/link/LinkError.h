#pragma once

#include <stdexcept>

namespace pinwell::link {

// Every failure of the server link is one of these; what() is the exact text
// the error display shows (UTF-8, here always ASCII).
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed socket or resolver operation, keyed by its Windows Sockets number
// so the text reads "Socket Error # <number>" CR LF "<description>".
class SocketError : public LinkError {
 public:
  explicit SocketError(int number);
  int Code() const noexcept { return number_; }

 private:
  int number_;
};

class AlreadyConnected : public LinkError {
 public:
  AlreadyConnected() : LinkError("Already connected.") {}
};

class HostRequired : public LinkError {
 public:
  HostRequired() : LinkError("A Host is required") {}
};

class CouldNotBindSocket : public LinkError {
 public:
  CouldNotBindSocket() : LinkError("Could not bind socket. Address and port are already in use.") {}
};

class ConnectionClosedGracefully : public LinkError {
 public:
  ConnectionClosedGracefully() : LinkError("Connection Closed Gracefully.") {}
};

class MaxLineLengthExceeded : public LinkError {
 public:
  MaxLineLengthExceeded() : LinkError("Max line length exceeded.") {}
};

class NotConnected : public LinkError {
 public:
  NotConnected() : LinkError("Not connected.") {}
};

}  // namespace pinwell::link
