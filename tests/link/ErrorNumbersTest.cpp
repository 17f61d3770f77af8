// System error codes to Windows Sockets numbers, and the texts they key.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "LinkFixture.h"
#include "link/ErrorNumbers.h"

namespace pinwell::link {
namespace {

using test::SocketText;

// Checks how errno values and resolver statuses map to Windows Sockets error numbers, and the text
// each number keys. Each row pairs a system code with its expected number and description. The
// loop checks the mapped number, then checks that the text built from that number matches the
// expected pair.
struct NumberCase {
  int code;
  int number;
  const char* description;
};

TEST(ErrorNumbers, MapsErrnoToSocketErrorNumbersAndTexts) {
  const NumberCase cases[] = {
      {ECONNREFUSED, 10061, "Connection refused."},
      {ETIMEDOUT, 10060, "Connection timed out."},
      {EHOSTUNREACH, 10065, "No route to host."},
      {ENETUNREACH, 10051, "Network is unreachable."},
      {ECONNRESET, 10054, "Connection reset by peer."},
      {ECONNABORTED, 10053, "Software caused connection abort."},
      {EPIPE, 10058, "Cannot send or receive after socket is closed."},
      {EINTR, 10004, "Interrupted system call."},
      {EAGAIN, 10035, "Operation would block."},
      {EADDRINUSE, 10048, "Address already in use."},
      {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
      {ENETDOWN, 10050, "Network is down."},
      {ENOTCONN, 10057, "Socket is not connected."},
      {EACCES, 10013, "Access denied."},
      {EPERM, 10013, "Access denied."},  // a firewall refusing the connect
      {ENOMEM, 10055, "No buffer space available."},
      {ENOTEMPTY, 10066, "Directory not empty"},  // the one text without a full stop
      {EIO, EIO, ""},  // no counterpart: the number as it is, an empty second line
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.code);
    const int number = SocketErrorFromErrno(c.code);
    EXPECT_EQ(number, c.number);
    // The text is built from the mapped number, not from c.number, so a wrong mapping also shows
    // up as a wrong text.
    EXPECT_EQ(SocketErrorText(number), SocketText(c.number, c.description));
  }
}

TEST(ErrorNumbers, MapsResolverStatusesToSocketErrorNumbers) {
  struct ResolverCase {
    int status;
    int savedErrno;
    int number;
  };
  // Only the EAI_SYSTEM rows carry a saved errno. Every other row passes 0, so the status alone
  // has to choose the number.
  const ResolverCase cases[] = {
      {EAI_NONAME, 0, 11001},
      {EAI_NODATA, 0, 11001},
      {EAI_ADDRFAMILY, 0, 11001},  // the name has addresses, none of them IPv4
      {EAI_AGAIN, 0, 11002},
      {EAI_FAIL, 0, 11003},
      {EAI_MEMORY, 0, 10055},
      {EAI_FAMILY, 0, 10047},
      {EAI_SYSTEM, ECONNREFUSED, 10061},  // the errno saved after the call decides
      {EAI_SYSTEM, EMFILE, 10024},
  };
  for (const ResolverCase& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(SocketErrorFromResolver(c.status, c.savedErrno), c.number);
  }
}

TEST(ErrorNumbers, SocketErrorCarriesItsNumberAndTwoLineText) {
  // 11004 has no description here, which makes the second line of the text empty.
  const SocketError error(11004);
  EXPECT_EQ(error.Code(), 11004);
  // Even with no description, the text still ends in CRLF, so it always has two lines.
  EXPECT_EQ(std::string(error.what()), "Socket Error # 11004\r\n");
  EXPECT_EQ(std::string(SocketError(11001).what()), "Socket Error # 11001\r\nHost not found.");
  // Numbers without a known description give an empty string instead of failing.
  EXPECT_EQ(SocketErrorDescription(10003), "");
  EXPECT_EQ(SocketErrorDescription(10067), "");
}

TEST(ErrorNumbers, BuildingATextLeavesErrnoAlone) {
  // Sets errno first, so the check after the call can show that neither mapping nor building the
  // text overwrote it.
  errno = ECONNRESET;
  const std::string text = SocketErrorText(SocketErrorFromErrno(errno));
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(text, SocketText(10054, "Connection reset by peer."));
}

}  // namespace
}  // namespace pinwell::link
