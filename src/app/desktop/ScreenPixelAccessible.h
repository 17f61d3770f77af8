#pragma once

#include <QAccessibleInterface>

namespace pinwell::app {

// A widget as assistive tools meet it, with its extents in screen pixels.
//
// Qt's AT-SPI bridge hands on QAccessibleInterface::rect() as the extents,
// position and size of every object, and finds the object at a point through
// childAt() on those rectangles; Qt's own interfaces answer in window units.
// A screen magnifier, a screen reader's mouse review or voice control then
// aim at the wrong place at any display scale but 1. This interface answers
// everything as Qt's own one for the widget does, except that its rectangle
// is in device pixels of the screen: the window's client area as the X
// server has it, and a control's edges at its position in units times the
// scale, rounded half up. Its hit test uses the same rectangles.
//
// It takes over `qtOwn`, which must already be known to Qt's accessibility
// cache (QAccessible::uniqueId), and removes it from there when it goes.
class ScreenPixelAccessible : public QAccessibleInterface {
 public:
  explicit ScreenPixelAccessible(QAccessibleInterface* qtOwn);
  ~ScreenPixelAccessible() override;

  QRect rect() const override;
  QAccessibleInterface* childAt(int x, int y) const override;

  bool isValid() const override { return qtOwn_->isValid(); }
  QObject* object() const override { return qtOwn_->object(); }
  QWindow* window() const override { return qtOwn_->window(); }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    return qtOwn_->relations(match);
  }
  QAccessibleInterface* focusChild() const override { return qtOwn_->focusChild(); }
  QAccessibleInterface* parent() const override { return qtOwn_->parent(); }
  QAccessibleInterface* child(int index) const override { return qtOwn_->child(index); }
  int childCount() const override { return qtOwn_->childCount(); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return qtOwn_->indexOfChild(child);
  }
  QString text(QAccessible::Text t) const override { return qtOwn_->text(t); }
  void setText(QAccessible::Text t, const QString& text) override { qtOwn_->setText(t, text); }
  QAccessible::Role role() const override { return qtOwn_->role(); }
  QAccessible::State state() const override { return qtOwn_->state(); }
  QColor foregroundColor() const override { return qtOwn_->foregroundColor(); }
  QColor backgroundColor() const override { return qtOwn_->backgroundColor(); }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return qtOwn_->interface_cast(type);
  }
  void virtual_hook(int id, void* data) override { qtOwn_->virtual_hook(id, data); }

 private:
  QAccessibleInterface* qtOwn_;
  QAccessible::Id qtOwnId_;
};

}  // namespace pinwell::app
