#include "Unit1.h"

#include <limits>
#include <string>

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "StoredLayout.h"
#include "app/desktop/AccessibleRole.h"
#include "app/desktop/ErrorDisplay.h"
#include "app/desktop/TextFit.h"
#include "app/desktop/Utf16.h"
#include "app/input/TButton.h"
#include "app/paint/FieldFrameCache.h"
#include "app/paint/GlyphWarmup.h"
#include "app/paint/MarkLayer.h"
#include "app/x11/WindowSystem.h"
#include "protocol/LineProtocol.h"
#include "text/NumberText.h"

namespace pinwell {

TForm1* Form1 = nullptr;
std::optional<marks::TRectangle> E;
std::u16string s, xR, yR, p;

namespace {

// The server on the user's local network that the host field offers first.
constexpr auto kDefaultServerAddress = "192.168.0.100";

using namespace layout;

QString NumberText(float value) {
  return app::ToQString(text::FloatToStr(value, text::FormatSettings));
}

float Coordinate(std::u16string_view field) {
  return text::NarrowToSingle(text::StrToFloat(field, text::FormatSettings));
}

QLineEdit* NewEditField(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(std::numeric_limits<int>::max());  // no length limit of the field's own
  return edit;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  app::InstallAccessibleFactory();
  CreateLayout();
  markLayer_ = new app::MarkLayer(marks_, this);
  // The layer where presses place the marks is a canvas to a screen reader.
  app::SetAccessibleRole(markLayer_, QAccessible::Canvas);
  markLayer_->setAccessibleName(QStringLiteral("Marks"));
  markLayer_->setAccessibleDescription(QStringLiteral(
      "Pressing here sends the pointer's position to the server; its reply places a mark"));

  connect(Button1, &QPushButton::clicked, this, [this] {
    LayOutRepliesUnshaped();
    app::RunHandler([this] { Button1Click(Button1); });
  });

  create();  // the router and the keeper watch the platform window, so it must exist now
  router_ = new app::PointerRouter(
      {.window = this,
       .button = Button1,
       .markAt = [this](float x, float y) { return marks_.Hit(x, y).has_value(); },
       .press = [this](Qt::MouseButton button, app::TShiftState shift, float x,
                       float y) { PressOwnArea(button, shift, x, y); },
       .move =
           [this](app::TShiftState shift, float x, float y) {
             FormMouseMove(this, shift, x, y);
           }},
      this);
  router_->Install();
  app::InstallWindowKeepers(*this, QSize(kClientWidth, kClientHeight));

  // No control has the focus when the window opens: the window keeps it
  // itself, and Tab then starts at the host field.
  setFocus();
}

TForm1::~TForm1() = default;

void TForm1::CreateLayout() {
  setWindowTitle(QStringLiteral("Client"));
  app::SetAccessibleRole(this, QAccessible::Window);
  setFocusPolicy(Qt::NoFocus);
  resize(kClientWidth, kClientHeight);

  // Panel1 lies along the bottom edge across the full width; the window's own
  // area is everything above it. It and Panel2 are plain widgets: no frame
  // width pushes the controls off their stored places, and a repaint that
  // reaches a panel, as a press's new reply does beneath the reply field,
  // paints only its background.
  Panel1 = new QWidget(this);
  app::SetAccessibleRole(Panel1, QAccessible::Pane);
  Panel1->setBackgroundRole(QPalette::Button);
  Panel1->setAutoFillBackground(true);
  // No layout places it (resizeEvent does): a layout would give the window
  // a minimum size, and squeeze the controls of a window made smaller than
  // them. The frame is sizeable without limits, and such a window clips them.

  // Its controls stand side by side from the left, each at its own width and
  // the panel's full height; the rest of the panel stays empty.
  Edit1 = NewEditField(Panel1);
  Edit1->setText(QString::fromLatin1(kDefaultServerAddress));
  Edit1->setFixedSize(kHostFieldWidth, kPanelHeight);
  Edit1->setAccessibleName(QStringLiteral("Server address"));
  Edit1->setAccessibleDescription(QStringLiteral("The server's IPv4 address or host name"));

  Button1 = new app::TButton(QStringLiteral("соединить"), Panel1);
  Button1->setFixedSize(kConnectButtonWidth, kPanelHeight);
  app::FitCaption(Button1);  // a large desktop font would cut the caption
  // Its accessible name is its caption, so that a screen reader or voice
  // control finds it by what it shows.
  Button1->setAccessibleDescription(
      QStringLiteral("Connects to the server named in the host field, on port %1")
          .arg(protocol::kServerPort));

  Edit2 = NewEditField(Panel1);
  Edit2->setFixedSize(kReplyFieldWidth, kPanelHeight);
  // The new reply repaints the whole field; its frame, the same for every
  // reply, is copied from a cached image instead of drawn.
  app::FieldFrameCache::Install(Edit2);
  Edit2->setAccessibleName(QStringLiteral("Server reply"));
  Edit2->setAccessibleDescription(QStringLiteral("The server's last reply line"));

  Panel2 = new QWidget(Panel1);
  app::SetAccessibleRole(Panel2, QAccessible::Pane);
  Panel2->setFixedSize(kReadoutWidth, kPanelHeight);

  int left = 0;
  for (QWidget* control : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Button1),
                           static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Panel2)}) {
    control->move(left, 0);
    left += control->width();
  }

  // The readout labels are stacked from the top of Panel2; they take no
  // pointer hits: a press there belongs to Panel2. They keep no accessible
  // name of their own: a label's text reaches a screen reader only as its
  // name, so a fixed name would hide the position it shows.
  Label1 = new QLabel(QStringLiteral("Label1"), Panel2);
  Label1->setFixedHeight(kReadoutXHeight);
  Label1->setAccessibleDescription(
      QStringLiteral("Horizontal position of the pointer in the window"));
  Label2 = new QLabel(QStringLiteral("Label2"), Panel2);
  Label2->setFixedHeight(kReadoutYHeight);
  Label2->setAccessibleDescription(
      QStringLiteral("Vertical position of the pointer in the window"));
  auto* readoutLayout = new QVBoxLayout(Panel2);
  readoutLayout->setContentsMargins(0, 0, 0, 0);
  readoutLayout->setSpacing(0);
  for (QLabel* label : {Label1, Label2}) {
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    readoutLayout->addWidget(label);
  }
  readoutLayout->addStretch(1);
  app::FitLabels(Panel2, {Label1, Label2});

  for (QWidget* container : {Panel1, Panel2}) container->setFocusPolicy(Qt::NoFocus);
  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Edit2);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Panel1->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
}

marks::TRectangle TForm1::NewMark() {
  return marks::TRectangle(marks_);  // shown when the press ends (PressOwnArea)
}

// The press handler shapes its mark in steps and a bad number may stop it
// half-way; either way the mark is final when the handler has left. Only then
// does it go into the index and onto the screen, which repaints just the
// pixels it covers, after the handler, as the window always draws.
void TForm1::PressOwnArea(Qt::MouseButton button, app::TShiftState shift, float x, float y) {
  const std::size_t marksBefore = marks_.Size();
  const auto showNewMark = [&] {
    if (!E || E->Index() < marksBefore) return;  // the exchange failed: no mark
    markLayer_->ShowMark(E->Settle());
  };
  try {
    FormMouseDown(this, button, shift, x, y);
  } catch (...) {
    showNewMark();
    throw;
  }
  showNewMark();
}

// Every press lays out a new reply in the reply field, and a line of numbers
// needs none of the shaping (kerning, ligatures) that would be most of the
// press handler's own work. The unshaped font is a font of its own, found by
// a costly font match; replies come only over a connection, so it is set
// when the connect button is clicked rather than at start-up.
void TForm1::LayOutRepliesUnshaped() {
  if (Edit2->font().styleStrategy() & QFont::PreferNoShaping) return;
  QFont unshaped = Edit2->font();
  unshaped.setStyleStrategy(QFont::PreferNoShaping);
  Edit2->setFont(unshaped);
  app::WarmReplyGlyphs(*Edit2);
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  IdTCPClient1.Host = std::u16string(app::Utf16View(Edit1->text()));
  IdTCPClient1.Connect();
}

void TForm1::FormMouseMove(QObject* /*Sender*/, app::TShiftState /*Shift*/, float X, float Y) {
  Label1->setText(NumberText(X));
  Label2->setText(NumberText(Y));
}

// One press, one exchange with the server, one new mark. A failure stops the
// cycle where it happens and keeps what was done before it: a bad x field
// leaves the new mark at (0, 0), a bad y field leaves it at (x, 0).
void TForm1::FormMouseDown(QObject* /*Sender*/, Qt::MouseButton /*Button*/,
                           app::TShiftState /*Shift*/, float X, float Y) {
  const std::u16string request = protocol::RequestLine(X, Y, text::FormatSettings);
  link::IOHandler& socket = IdTCPClient1.Socket();
  socket.WriteLn(request);
  // The reply stays in the engines' string type from the line to the mark;
  // only the field's copy crosses into Qt's.
  s = socket.ReadLn();

  const QString shown = app::ToQString(s);
  if (Edit2->text() != shown) {
    Edit2->setText(shown);
    Edit2->setCursorPosition(0);
  }

  // The flag and the fields stay in the unit's variables until the next
  // reply; the working copy ends as what is left once the flag and x are cut.
  const protocol::ReplyFields fields = protocol::CutReply(s);
  p = fields.flag;
  xR = fields.x;
  yR = fields.y;
  s = yR;

  E.emplace(NewMark());
  E->SetX(Coordinate(xR));
  E->SetY(Coordinate(yR));
  if (const auto size = protocol::MarkSizeForFlag(p)) {
    E->SetHeight(size->height);
    E->SetWidth(size->width);
  }
}

void FinalizeUnit1() {
  s.clear();
  xR.clear();
  yR.clear();
  p.clear();
}

}  // namespace pinwell
