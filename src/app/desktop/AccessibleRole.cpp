#include "app/desktop/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include "app/desktop/ScreenPixelAccessible.h"

namespace pinwell::app {
namespace {

constexpr char kRoleProperty[] = "pinwellAccessibleRole";

// Set while the factory asks Qt for its own interface of a widget, so that
// Qt's other factories answer that question.
bool askingQt = false;

QAccessibleInterface* WidgetForAssistiveTools(const QString& /*className*/, QObject* object) {
  if (askingQt || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  QAccessibleInterface* qtOwn = nullptr;
  const QVariant role = widget->property(kRoleProperty);
  if (role.isValid()) {
    qtOwn = new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
  } else {
    askingQt = true;
    qtOwn = QAccessible::queryAccessibleInterface(widget);
    askingQt = false;
  }
  return qtOwn != nullptr ? new ScreenPixelAccessible(qtOwn) : nullptr;
}

}  // namespace

void InstallAccessibleFactory() {
  QAccessible::installFactory(WidgetForAssistiveTools);  // Qt keeps each factory once
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
  InstallAccessibleFactory();
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

}  // namespace pinwell::app
