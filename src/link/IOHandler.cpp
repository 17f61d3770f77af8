#include "link/IOHandler.h"

#include <algorithm>
#include <utility>

#include "link/ErrorNumbers.h"
#include "link/LinkError.h"

namespace pinwell::link {
namespace {

// The connection speaks 7-bit ASCII, one byte per UTF-16 unit both ways.
std::string EncodeLine(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 2);
  for (char16_t unit : text) bytes += unit <= 0x7F ? static_cast<char>(unit) : '?';
  bytes += "\r\n";
  return bytes;
}

std::u16string DecodeLine(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += value <= 0x7F ? static_cast<char16_t>(value) : u'\uFFFD';
  }
  return text;
}

bool MeansPeerClosed(int socketErrorNumber) noexcept {
  return socketErrorNumber == kWsaConnectionAborted || socketErrorNumber == kWsaConnectionReset ||
         socketErrorNumber == kWsaShutdown;
}

}  // namespace

void IOHandler::DropSocket() noexcept {
  if (socket_.IsOpen()) CloseSocket(socket_.Release());
}

void IOHandler::Open(Settings settings) {
  host_ = std::move(settings.host);
  port_ = settings.port;
  connectTimeout_ = settings.connectTimeout;
  readTimeout_ = settings.readTimeout;
  pending_.Clear();
  DropSocket();
  state_ = ConnectionState::Opening;
}

void IOHandler::CreateAndConnectSocket(const Resolver& resolver) {
  // The socket exists and is bound before the name is looked up.
  socket_.Reset(CreateBoundSocket());
  const Ipv4Address address = FindServerAddress(host_, resolver);
  ConnectSocket(socket_.Get(), address, port_, connectTimeout_);
  state_ = ConnectionState::Connected;
}

void IOHandler::NoticeServerClose() noexcept {
  DropSocket();
  state_ = ConnectionState::ClosedByPeer;
}

ReceiveResult IOHandler::ReceiveIntoPending(std::size_t room, int waitMs) {
  const ReceiveResult result =
      ReceiveSome(socket_.Get(), std::span(chunk_.data(), std::min(room, chunk_.size())), waitMs);
  if (result.status == ReceiveStatus::Received)
    pending_.Append(std::string_view(chunk_.data(), result.count));
  return result;
}

void IOHandler::TakeArrivedInput() {
  if (!socket_.IsOpen()) return;
  const std::size_t room =
      kMaxLineLength + kReceiveChunk - std::min(pending_.Size(), kMaxLineLength + kReceiveChunk);
  // With the pending input full, only peek: the close must still be noticed,
  // but the input must not grow.
  const ReceiveResult result =
      room > 0 ? ReceiveIntoPending(room, 0)
               : ReceiveSome(socket_.Get(), std::span(chunk_.data(), 1), 0, /*peek=*/true);
  switch (result.status) {
    case ReceiveStatus::Received:
    case ReceiveStatus::NothingYet:
      return;
    case ReceiveStatus::EndOfStream:
      NoticeServerClose();
      return;
    case ReceiveStatus::Failed: {
      const int number = SocketErrorFromErrno(result.error);
      if (!MeansPeerClosed(number)) throw SocketError(number);
      NoticeServerClose();
      return;
    }
  }
}

bool IOHandler::CountsAsConnected() noexcept {
  // Pending bytes hold the connection only while a read can still return
  // them. Once the server's close has been seen, WriteLn fails before a press
  // ever reaches ReadLn, so none of them can; and behind a first line longer
  // than the limit, no read gets anywhere, open or closed.
  return state_ == ConnectionState::Connected && socket_.IsOpen() && !FirstLineTooLong();
}

bool IOHandler::FirstLineTooLong() noexcept {
  return pending_.FindLineFeed().value_or(pending_.Size()) > kMaxLineLength;
}

void IOHandler::ThrowUnlessConnected() const {
  switch (state_) {
    case ConnectionState::Connected:
      return;
    case ConnectionState::ClosedByPeer:
      throw ConnectionClosedGracefully();
    case ConnectionState::Unopened:
    case ConnectionState::Opening:
      throw NotConnected();
  }
}

void IOHandler::WriteLn(std::u16string_view text) {
  const std::string bytes = EncodeLine(text);
  ThrowUnlessConnected();
  if (const int error = SendAll(socket_.Get(), bytes); error != 0)
    throw SocketError(SocketErrorFromErrno(error));
}

std::u16string IOHandler::ReadLn() {
  const int waitMs = readTimeout_ > 0 ? readTimeout_ : kWaitForever;
  for (;;) {
    if (FirstLineTooLong()) throw MaxLineLengthExceeded();
    if (const auto lineFeed = pending_.FindLineFeed()) {
      const std::size_t length = *lineFeed;
      std::string_view line = pending_.View().substr(0, length);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::u16string text = DecodeLine(line);
      pending_.Consume(length + 1);
      return text;
    }
    ThrowUnlessConnected();
    // At most kMaxLineLength bytes are pending here, so one chunk keeps the
    // input within its bound.
    const ReceiveResult result = ReceiveIntoPending(kReceiveChunk, waitMs);
    switch (result.status) {
      case ReceiveStatus::Received:
        break;
      case ReceiveStatus::NothingYet:
        if (waitMs != kWaitForever) throw SocketError(kWsaTimedOut);
        break;
      case ReceiveStatus::EndOfStream:
        NoticeServerClose();
        // A partial line stays pending; the next pass fails on the closed
        // state.
        if (pending_.Empty()) throw ConnectionClosedGracefully();
        break;
      case ReceiveStatus::Failed:
        throw SocketError(SocketErrorFromErrno(result.error));
    }
  }
}

}  // namespace pinwell::link
