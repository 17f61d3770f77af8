#include "link/TcpClient.h"

#include <utility>

namespace pinwell::link {

TIdTCPClient::TIdTCPClient() : resolver_(ResolveWithSystem) {}

TIdTCPClient::~TIdTCPClient() = default;

bool TIdTCPClient::Connected() {
  if (!ioHandler_) return false;
  ioHandler_->TakeArrivedInput();
  return ioHandler_->CountsAsConnected();
}

void TIdTCPClient::Connect() {
  if (Connected()) throw AlreadyConnected();
  if (Host.empty()) throw HostRequired();
  if (!ioHandler_) ioHandler_ = std::make_unique<IOHandler>();
  try {
    ioHandler_->Open({Host, Port, ConnectTimeout, ReadTimeout});
    ioHandler_->CreateAndConnectSocket(resolver_);
  } catch (...) {
    // A failed attempt leaves no connection object, as before the first one;
    // releasing it closes the socket.
    ioHandler_.reset();
    throw;
  }
}

IOHandler& TIdTCPClient::Socket() {
  if (!ioHandler_) throw NotConnected();
  return *ioHandler_;
}

void TIdTCPClient::SetResolver(Resolver resolver) {
  resolver_ = resolver ? std::move(resolver) : Resolver(ResolveWithSystem);
}

}  // namespace pinwell::link
