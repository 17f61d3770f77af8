// A plain Qt Widgets window holding the same five controls as Pinwell's, in
// the same layout, and nothing else: no mark layer, no router, no icon, no
// link. What start-up costs for such a window is the floor bench/startup.sh
// holds Pinwell to. Like Pinwell it runs until its window is closed.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Client"));
  window.resize(599, 547);

  auto* panel = new QFrame(&window);
  panel->setBackgroundRole(QPalette::Button);
  panel->setAutoFillBackground(true);
  panel->setFixedHeight(56);
  auto* windowLayout = new QVBoxLayout(&window);
  windowLayout->setContentsMargins(0, 0, 0, 0);
  windowLayout->addStretch(1);
  windowLayout->addWidget(panel);

  // As long as Pinwell's default address, so both lay out the same text; an
  // address kept for documentation, and nothing here connects anywhere.
  auto* host = new QLineEdit(QStringLiteral("203.0.113.100"), panel);
  host->setFixedSize(121, 56);
  auto* button = new QPushButton(QStringLiteral("соединить"), panel);
  button->setFixedSize(80, 56);
  auto* reply = new QLineEdit(panel);
  reply->setFixedSize(100, 56);
  auto* readout = new QFrame(panel);
  readout->setFixedSize(92, 56);
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(0);
  for (QWidget* control : {static_cast<QWidget*>(host), static_cast<QWidget*>(button),
                           static_cast<QWidget*>(reply), static_cast<QWidget*>(readout)})
    panelLayout->addWidget(control);
  panelLayout->addStretch(1);

  auto* readoutLayout = new QVBoxLayout(readout);
  readoutLayout->setContentsMargins(0, 0, 0, 0);
  readoutLayout->setSpacing(0);
  for (const char* text : {"Label1", "Label2"}) {
    auto* label = new QLabel(QString::fromLatin1(text), readout);
    label->setWordWrap(true);
    readoutLayout->addWidget(label);
  }
  readoutLayout->addStretch(1);

  window.show();
  return QApplication::exec();
}
