// The floor a press can reach on the same X server: a bare Xlib client that
// makes Pinwell's exchange and nothing else. Its 599 x 547 window connects
// once, at start, to the peer on 127.0.0.1:1235 (never anywhere else); a left
// press sends "X Y\r\n", blocks for the one-line reply, and fills only the
// new mark's rectangle (20 x 20 for flag '1', 1 x 1 for '0', else 50 x 50,
// a black outline round a grey inside). bench/real_press.sh measures it
// beside Pinwell and the plain Qt window.
//
//     pinwell_xlib_floor [--marks FILE]
//
// FILE holds marks drawn at start, one "X Y SIDE" a line (real_press.py
// writes it, the same for the three programs).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "protocol/LineProtocol.h"

namespace {

constexpr int kWidth = 599;
constexpr int kHeight = 547;

// A mark as two fills: its whole square in the outline's colour, then the
// square one pixel in, grey (none for the 1 x 1 mark, which is outline only).
struct Mark {
  XRectangle whole;
  XRectangle inside;
};

Mark MarkAt(int x, int y, int side) {
  const auto whole = static_cast<unsigned short>(side);
  const auto inside = static_cast<unsigned short>(side > 2 ? side - 2 : 0);
  return {{static_cast<short>(x), static_cast<short>(y), whole, whole},
          {static_cast<short>(x + 1), static_cast<short>(y + 1), inside, inside}};
}

void Draw(Display* display, Window window, GC outline, GC inside, const Mark& mark) {
  XFillRectangles(display, window, outline, const_cast<XRectangle*>(&mark.whole), 1);
  if (mark.inside.width > 0)
    XFillRectangles(display, window, inside, const_cast<XRectangle*>(&mark.inside), 1);
}

int ConnectToPeer() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(pinwell::protocol::kServerPort);
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // 127.0.0.1 and nothing else
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// The reply line without its line end; empty when the peer closed or failed.
std::string Exchange(int fd, int x, int y) {
  char request[64];
  const int length = std::snprintf(request, sizeof request, "%d %d\r\n", x, y);
  if (send(fd, request, static_cast<std::size_t>(length), MSG_NOSIGNAL) != length) return {};
  std::string line;
  char buffer[256];
  while (line.empty() || line.back() != '\n') {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    line.append(buffer, static_cast<std::size_t>(got));
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Mark> marks;
  if (argc == 3 && std::strcmp(argv[1], "--marks") == 0) {
    FILE* file = std::fopen(argv[2], "r");
    if (file == nullptr) {
      std::perror(argv[2]);
      return 1;
    }
    int x, y, side;
    while (std::fscanf(file, "%d %d %d", &x, &y, &side) == 3) marks.push_back(MarkAt(x, y, side));
    std::fclose(file);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--marks FILE]\n", argv[0]);
    return 2;
  }
  const int fd = ConnectToPeer();
  if (fd < 0) {
    std::perror("connect to 127.0.0.1");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                          BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, "Floor");
  XSizeHints size{};
  size.flags = PSize | PMinSize | PMaxSize;
  size.width = size.min_width = size.max_width = kWidth;
  size.height = size.min_height = size.max_height = kHeight;
  XSetWMNormalHints(display, window, &size);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  XSelectInput(display, window, ExposureMask | ButtonPressMask);

  XColor grey{};
  XColor exact{};
  XAllocNamedColor(display, DefaultColormap(display, screen), "grey", &grey, &exact);
  const GC outline = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, outline, BlackPixel(display, screen));
  const GC inside = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, inside, grey.pixel);
  XMapWindow(display, window);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      // In order, so that a newer mark lies over an older one.
      for (const Mark& mark : marks) Draw(display, window, outline, inside, mark);
      XFlush(display);
    } else if (event.type == ButtonPress && event.xbutton.button == Button1) {
      const std::string reply = Exchange(fd, event.xbutton.x, event.xbutton.y);
      if (reply.empty()) break;
      const int side = reply[0] == '1' ? 20 : reply[0] == '0' ? 1 : 50;
      const double x = std::strtod(reply.c_str() + 1, nullptr);
      const char* space = std::strchr(reply.c_str() + 1, ' ');
      const double y = space != nullptr ? std::strtod(space, nullptr) : 0;
      marks.push_back(MarkAt(static_cast<int>(x), static_cast<int>(y), side));
      Draw(display, window, outline, inside, marks.back());
      XFlush(display);
    } else if (event.type == ClientMessage &&
               static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
      break;
    }
  }
  close(fd);
  XCloseDisplay(display);
  return 0;
}
