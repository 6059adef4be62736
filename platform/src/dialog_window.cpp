#include "dialog_window.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

#include "command_dispatch.h"
#include "velnor/platform/command_target.h"
#include "velnor/platform/dialog.h"

namespace velnor::platform::detail {
namespace {

constexpr std::uint32_t kTabStop = 0x00010000;  // WS_TABSTOP
constexpr std::uint32_t kVisible = 0x10000000;  // WS_VISIBLE

QString to_qstring(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString control_name(int id) { return QString::number(id); }

}  // namespace

DialogWindow::DialogWindow(CDialog& owner, const DialogTemplate& dialog, QWidget* parent)
    : QDialog(parent), owner_(owner) {
  setWindowTitle(to_qstring(dialog.caption));
  setFont(template_font(dialog.typeface, dialog.point_size));
  const DialogBaseUnits units = base_units(font());
  const QRect frame = to_pixels(units, dialog.x, dialog.y, dialog.cx, dialog.cy);
  setFixedSize(frame.size());
  move(frame.topLeft());
  for (const DialogItemTemplate& item : dialog.items) create_control(item, units);
}

void DialogWindow::create_control(const DialogItemTemplate& item, DialogBaseUnits units) {
  QWidget* widget = nullptr;
  if (item.kind == ControlKind::kPushButton) {
    auto* button = new QPushButton(to_qstring(item.text), this);
    connect(button, &QPushButton::clicked, this, [this, id = item.id] { deliver(id); });
    widget = button;
  } else {
    auto* label = new QLabel(to_qstring(item.text), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    widget = label;
  }
  widget->setObjectName(control_name(item.id));
  widget->setFocusPolicy((item.style & kTabStop) != 0 ? Qt::StrongFocus : Qt::NoFocus);
  widget->setGeometry(to_pixels(units, item.x, item.y, item.cx, item.cy));
  widget->setVisible((item.style & kVisible) != 0);
  widget->lower();  // each control goes below the ones before it: template order is z-order
}

QWidget* DialogWindow::control(int id) const {
  return findChild<QWidget*>(control_name(id), Qt::FindDirectChildrenOnly);
}

CString DialogWindow::control_text(int id) const {
  QWidget* widget = control(id);
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text().toStdU16String();
  return qobject_cast<QLabel*>(widget)->text().toStdU16String();
}

void DialogWindow::set_control_text(int id, const CString& text) {
  QWidget* widget = control(id);
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(to_qstring(text));
  } else {
    qobject_cast<QLabel*>(widget)->setText(to_qstring(text));
  }
}

void DialogWindow::focus_first_tab_stop() {
  // Children in template order are those of the reversed stacking order.
  const QObjectList& stack = children();
  for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
    auto* widget = qobject_cast<QWidget*>(*it);
    if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0) {
      widget->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

void DialogWindow::set_icon(bool big, const QIcon& icon) {
  (big ? big_icon_ : small_icon_) = icon;
  QIcon shown;
  for (const QSize& size : small_icon_.availableSizes()) {
    if (size.width() < 32) shown.addPixmap(small_icon_.pixmap(size));
  }
  for (const QSize& size : big_icon_.availableSizes()) {
    if (size.width() >= 32) shown.addPixmap(big_icon_.pixmap(size));
  }
  setWindowIcon(shown);
}

void DialogWindow::accept() { deliver(IDOK); }

void DialogWindow::reject() { deliver(IDCANCEL); }

void DialogWindow::deliver(int id) { deliver_command(owner_, id, BN_CLICKED, this); }

}  // namespace velnor::platform::detail
