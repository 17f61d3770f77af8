#pragma once

#include <QDialog>

class QString;
class QWidget;

namespace pinwell::app {

// The modal box of the error display: a title, the stop icon, the message
// and one OK button, which is the default. It looks like the desktop's
// standard message box but, unlike QMessageBox, never grows past the screen:
// a message too long to fit scrolls inside the box, stays selectable, and OK
// stays on the screen.
class ErrorBox : public QDialog {
 public:
  // `owner` (may be null) is the window the box blocks and is centred on.
  ErrorBox(const QString& title, const QString& text, QWidget* owner);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace pinwell::app
