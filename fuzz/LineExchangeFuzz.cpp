// The line reader at full speed: the real TIdTCPClient, IOHandler and
// PendingInput over an in-memory connection (MemorySocket.h), so that an
// execution makes no system call. However the server's bytes are cut into
// sends and receives, and wherever its close falls, ReadLn gives the model's
// lines and failures, a failure stays, the model's bytes stay pending, and the
// pending input never grows past its bound, not even for a moment inside a
// read.
//
// Each input (LineCheck.h) is one byte stream and one way of delivering it,
// picked by bits 2 and 3 of the flags, so the fuzzer varies the delivery as
// it varies the bytes:
//   0 whole: every byte has arrived before the first read;
//   1 byte by byte: a receive takes one byte wherever a line is decided
//     (around every LF and around the length limit), the bytes between in
//     one receive;
//   2 random cuts: the stream arrives in cuts of random sizes, each read
//     right after the cut that decides it, the connected test sometimes
//     taking the bytes first;
//   3 while the read waits: reads follow one another, each after a request
//     line as the window sends it, and whenever a read finds nothing the
//     server's next cut arrives during the wait, as from a writer thread.
// Every outcome is checked against a model of the line rules built from the
// stream alone. A reader stops after a few dozen lines or about one line at
// the limit (kReaderStops); the rest is checked as pending input.
//
// A reset by the server, and a reader blocked in a real socket, are what
// fuzz_line_close checks over loopback TCP.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LineCheck.h"
#include "MemorySocket.h"
#include "link/IOHandler.h"
#include "link/LinkError.h"
#include "link/TcpClient.h"

namespace pinwell::fuzz {
namespace {

constexpr std::u16string_view kRequest = u"12 34";
constexpr std::string_view kRequestOnTheWire = "12 34\r\n";

enum class Delivery { Whole, ByteByByte, RandomCuts, WhileWaiting };

// A client connected to a fresh in-memory server, its reads held to the model.
struct Connection {
  Connection(const char* name, const Input& input, const Expected& expected)
      : server(input.stream), check(name, input, expected, client) {
    client.Host = u"127.0.0.1";
    client.ReadTimeout = -1;  // as in the window: a read waits without limit
    client.SetResolver([](const std::string&) -> link::Resolution {
      Fail("harness: a dotted address went to the resolver");
    });
    client.Connect();
    server.beforeReceive = [this](std::size_t count) {
      check.BeforeReceive(count);
    };
  }

  void ServerClose() {
    server.Close();
    check.CloseArrived();
  }

  MemoryServer server;
  link::TIdTCPClient client;
  ReadCheck check;
};

// Cuts the stream for the byte-by-byte delivery: one byte per receive within
// two bytes of an LF (so also of a CR before it) or of the byte that takes
// the line past its limit, everything up to the next such place in one
// receive.
class DecidingBytes {
 public:
  explicit DecidingBytes(std::string_view stream) : stream_(stream) {}

  std::size_t Limit(std::size_t at) {
    for (; scanned_ < at; ++scanned_)
      if (stream_[scanned_] == '\n') lineStart_ = scanned_ + 1;
    // The nearest deciding byte from the one just received on.
    const std::size_t overLimit = lineStart_ + link::kMaxLineLength;
    const std::size_t end =
        overLimit + 1 >= at ? std::min(overLimit, stream_.size()) : stream_.size();
    std::size_t next = at > 0 ? at - 1 : 0;
    while (next < end && stream_[next] != '\n') ++next;
    return next <= at + 2 ? 1 : next - 2 - at;
  }

 private:
  std::string_view stream_;
  std::size_t scanned_ = 0;
  std::size_t lineStart_ = 0;
};

// Sends the stream in the given cuts, reading whatever each cut decides right
// after it; the connected test takes the bytes first when the choices say so.
void RunInterleaved(Connection& connection, const Input& input,
                    const std::vector<std::size_t>& cuts, Choices* pollChoices) {
  ReadCheck& check = connection.check;
  MemoryServer& server = connection.server;
  const auto readDecided = [&] {
    while (check.NextDecided(server.Sent(), server.Closed())) {
      if (pollChoices && pollChoices->OneIn(3)) check.ConnectedTest();
      check.ReadNext();
    }
  };
  for (std::size_t size : cuts) {
    server.Send(size);
    if (pollChoices && pollChoices->OneIn(2)) check.ConnectedTest();
    readDecided();
  }
  if (input.Closes()) connection.ServerClose();
  readDecided();
  if (!check.Done()) check.Fault("harness: reads left undecided");
  // The cutting was for the reads; the connected test takes what fits.
  server.receiveLimit = nullptr;
  check.Finish([] { return false; });
}

// Reads one line after another, each after a request, as the window does;
// whenever a read finds nothing, the server's next cut (now and then two)
// arrives while it waits, and after the last cut the close.
void RunWhileWaiting(Connection& connection, const Input& input,
                     const std::vector<std::size_t>& cuts, Choices& choices) {
  ReadCheck& check = connection.check;
  MemoryServer& server = connection.server;
  std::size_t next = 0;
  server.whileWaiting = [&] {
    if (next < cuts.size()) {
      do {
        server.Send(cuts[next++]);
      } while (next < cuts.size() && choices.OneIn(4));
      return true;
    }
    if (input.Closes() && !server.Closed()) {
      connection.ServerClose();
      return true;
    }
    return false;
  };
  std::string requests;
  while (!check.Done()) {
    try {
      connection.client.Socket().WriteLn(kRequest);
    } catch (const link::LinkError& error) {
      check.Fault(std::string("a request before a read failed: ") + error.what());
    }
    requests += kRequestOnTheWire;
    check.ReadNext();
  }
  // The rest of the stream arrives after the last read.
  while (server.whileWaiting()) {
  }
  check.Finish([] { return false; });
  if (server.FromClient() != requests)
    check.Fault("the server received other bytes than the requests");
}

// Splits one input as described at the top of the file and checks it.
void TestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = ReadInput(data, size, /*resets=*/false);
  if (!input) return;
  const Expected expected = Model(input->stream, input->Closes(), kReaderStops);
  const std::size_t length = input->stream.size();
  Choices choices(input->seed);
  switch (static_cast<Delivery>((data[0] >> 2) & 3)) {
    case Delivery::Whole: {
      Connection connection("whole", *input, expected);
      RunInterleaved(connection, *input, {length}, nullptr);
      break;
    }
    case Delivery::ByteByByte: {
      Connection connection("byte by byte", *input, expected);
      DecidingBytes deciding(input->stream);
      connection.server.receiveLimit = [&] {
        return deciding.Limit(connection.server.Received());
      };
      RunInterleaved(connection, *input, {length}, nullptr);
      break;
    }
    case Delivery::RandomCuts: {
      Connection connection("random cuts", *input, expected);
      RunInterleaved(connection, *input, Cuts(length, choices, 15), &choices);
      break;
    }
    case Delivery::WhileWaiting: {
      Connection connection("while the read waits", *input, expected);
      RunWhileWaiting(connection, *input, Cuts(length, choices, 12), choices);
      break;
    }
  }
}

}  // namespace
}  // namespace pinwell::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pinwell::fuzz::TestOneInput(data, size);
  return 0;
}
