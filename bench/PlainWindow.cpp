// A plain Qt Widgets window holding the same five controls as Pinwell's, in
// the same layout, and nothing else: no mark layer of Pinwell's, no router,
// no icon, no link library. What start-up costs for such a window is the
// floor bench/startup.sh holds Pinwell to. Like Pinwell it runs until its
// window is closed.
//
// It also makes Pinwell's exchange the plain way, for bench/real_press.sh:
// the connect button opens one connection to 127.0.0.1:1235 (whatever the
// host field says: nothing else is ever connected to), and a left press on
// the window's own area sends "X Y\r\n", blocks for the reply line, shows
// it in the reply field, keeps the new mark in a std::vector and calls
// update(), which repaints the whole window with every mark.
//
//     pinwell_plain_window [--marks FILE]
//
// FILE holds marks present at start, one "X Y SIDE" a line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "StoredLayout.h"
#include "protocol/LineProtocol.h"

namespace {

using namespace pinwell::layout;

struct Mark {
  int x, y, side;
};

// Every mark, drawn over the whole window, controls included; presses pass
// through it to the window.
class MarkOverlay : public QWidget {
 public:
  explicit MarkOverlay(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  std::vector<Mark> marks;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (const Mark& m : marks) {
      painter.fillRect(m.x, m.y, m.side, m.side, Qt::black);
      if (m.side > 2) painter.fillRect(m.x + 1, m.y + 1, m.side - 2, m.side - 2, Qt::gray);
    }
  }
};

class PlainWindow : public QWidget {
 public:
  QWidget* panel = nullptr;
  QLineEdit* reply = nullptr;
  MarkOverlay* overlay = nullptr;
  int peer = -1;

  void Connect() {
    if (peer >= 0) return;
    peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(pinwell::protocol::kServerPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      std::perror("connect to 127.0.0.1");
      ::close(peer);
      peer = -1;
      return;
    }
    const int on = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    panel->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (peer < 0 || event->button() != Qt::LeftButton ||
        event->position().y() >= kClientHeight - kPanelHeight)
      return;
    const std::string request = QStringLiteral("%1 %2\r\n")
                                    .arg(event->position().x())
                                    .arg(event->position().y())
                                    .toStdString();
    if (send(peer, request.data(), request.size(), MSG_NOSIGNAL) < 0) return;
    std::string line;
    char buffer[256];
    while (line.empty() || line.back() != '\n') {
      const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    const QString text = QString::fromLatin1(line).trimmed();
    reply->setText(text);
    const QStringList fields = text.mid(1).split(u' ');
    if (text.isEmpty() || fields.size() != 2) return;
    const int side = text[0] == u'1' ? 20 : text[0] == u'0' ? 1 : 50;
    overlay->marks.push_back(
        {static_cast<int>(fields[0].toDouble()), static_cast<int>(fields[1].toDouble()), side});
    overlay->update();
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  PlainWindow window;
  window.setWindowTitle(QStringLiteral("Client"));
  window.resize(kClientWidth, kClientHeight);

  // Laid out as Pinwell's window is: the panel along the bottom edge, the
  // controls side by side on it from the left, the labels stacked in the last.
  auto* panel = new QWidget(&window);
  window.panel = panel;
  panel->setBackgroundRole(QPalette::Button);
  panel->setAutoFillBackground(true);

  // As long as Pinwell's default address, so both lay out the same text; an
  // address kept for documentation, and nothing here connects anywhere.
  auto* host = new QLineEdit(QStringLiteral("203.0.113.100"), panel);
  host->setFixedSize(kHostFieldWidth, kPanelHeight);
  auto* button = new QPushButton(QStringLiteral("соединить"), panel);
  button->setFixedSize(kConnectButtonWidth, kPanelHeight);
  auto* reply = new QLineEdit(panel);
  window.reply = reply;
  reply->setFixedSize(kReplyFieldWidth, kPanelHeight);
  auto* readout = new QWidget(panel);
  readout->setFixedSize(kReadoutWidth, kPanelHeight);
  int left = 0;
  for (QWidget* control : {static_cast<QWidget*>(host), static_cast<QWidget*>(button),
                           static_cast<QWidget*>(reply), readout}) {
    control->move(left, 0);
    left += control->width();
  }

  auto* readoutLayout = new QVBoxLayout(readout);
  readoutLayout->setContentsMargins(0, 0, 0, 0);
  readoutLayout->setSpacing(0);
  for (auto [text, height] : {std::pair{"Label1", kReadoutXHeight}, {"Label2", kReadoutYHeight}}) {
    auto* label = new QLabel(QString::fromLatin1(text), readout);
    label->setFixedHeight(height);
    label->setWordWrap(true);
    readoutLayout->addWidget(label);
  }
  readoutLayout->addStretch(1);

  window.overlay = new MarkOverlay(&window);
  window.overlay->resize(window.size());
  if (argc == 3 && QByteArray(argv[1]) == "--marks") {
    FILE* file = std::fopen(argv[2], "r");
    if (file == nullptr) {
      std::perror(argv[2]);
      return 1;
    }
    for (Mark m; std::fscanf(file, "%d %d %d", &m.x, &m.y, &m.side) == 3;)
      window.overlay->marks.push_back(m);
    std::fclose(file);
  }
  QObject::connect(button, &QPushButton::clicked, &window, [&window] { window.Connect(); });

  window.show();
  return QApplication::exec();
}
