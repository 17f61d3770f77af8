/*
 * Lets a caller override a widget's accessible role: the role is kept as a widget property, and a
 * factory reads it back when Qt builds the widget's interface.
 */
#include "app/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace pinwell::app {
namespace {

constexpr char kRoleProperty[] = "pinwellAccessibleRole";

QAccessibleInterface* WidgetWithChosenRole(const QString& /*className*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  const QVariant role = widget->property(kRoleProperty);
  // Without the property, returning null lets Qt's own choice stand.
  if (!role.isValid()) return nullptr;
  return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
  QAccessible::installFactory(WidgetWithChosenRole);  // Qt keeps each factory once
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

}  // namespace pinwell::app
