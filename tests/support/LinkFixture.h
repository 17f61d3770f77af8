#pragma once

#include <gtest/gtest.h>
#include <netdb.h>

#include <string>
#include <vector>

#include "FakeServer.h"
#include "IOHandlerTestPeer.h"
#include "link/TcpClient.h"

namespace pinwell::test {

// Stands in for the system's resolver: records every name it is asked for and
// answers with a fixed resolution, so no test ever looks up a real name.
struct FakeResolver {
  std::vector<std::string> asked;
  link::Resolution answer{EAI_NONAME, 0, {}};

  link::Resolver Seam() {
    return [this](const std::string& name) {
      asked.push_back(name);
      return answer;
    };
  }
};

// A client aimed at a fresh fake server on 127.0.0.1. Reads are bounded by a
// read time-out, so a broken test fails instead of hanging.
class LinkTest : public ::testing::Test {
 protected:
  LinkTest() {
    client_.Host = u"127.0.0.1";
    client_.Port = server_.Port();
    client_.ReadTimeout = static_cast<int>(kDefaultWait.count());
    client_.SetResolver(resolver_.Seam());
  }

  // Connects and has the server accept the connection.
  void Connect() {
    server_.Accept();
    client_.Connect();
    ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  }

  // Runs what is queued on the server, then waits until the client's socket
  // has something to report (bytes, the close or a reset).
  void AwaitServerThenClient() {
    ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
    ASSERT_TRUE(WaitUntilReadable(Peer().NativeSocket()));
  }

  IOHandlerTestPeer Peer() { return IOHandlerTestPeer(client_.Socket()); }

  FakeResolver resolver_;
  FakeServer server_;
  link::TIdTCPClient client_;
};

// A UTF-16 text for test messages; units above 0x7F show as '?'.
inline std::string Printable(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) out += unit < 0x80 ? static_cast<char>(unit) : '?';
  return out;
}

// The exact text of a socket failure.
inline std::string SocketText(int number, const std::string& description) {
  return "Socket Error # " + std::to_string(number) + "\r\n" + description;
}

// Expects call() to fail with exactly this kind of failure and this text.
template <typename Failure, typename Call>
void ExpectFailure(Call&& call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no failure; expected: " << text;
  } catch (const Failure& e) {
    EXPECT_EQ(e.what(), text);
  }
}

}  // namespace pinwell::test
