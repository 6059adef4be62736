// SPDX-License-Identifier: Apache-2.0
#include "dialog_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QString>
#include <QStringList>
#include <algorithm>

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
  for (const DialogItemTemplate& item : dialog.items) create_control(item);

  // A style sheet or the desktop may give a control a larger font than the template's. Laid out
  // in the dialog units of the largest font any control really gets, the dialog is the
  // template's at the template's font and grows as a whole with a larger one, clipping nothing.
  ensurePolished();  // applies style sheets to the window and its controls
  const DialogBaseUnits units = layout_units();
  const QRect frame = to_pixels(units, dialog.x, dialog.y, dialog.cx, dialog.cy);
  setFixedSize(frame.size());
  move(frame.topLeft());
  for (const DialogItemTemplate& item : dialog.items) {
    control(item.id)->setGeometry(to_pixels(units, item.x, item.y, item.cx, item.cy));
  }

  // Copy takes the selected text or, with none selected, every line, so that the keyboard alone
  // can copy them.
  auto* copy = new QShortcut(QKeySequence::Copy, this);
  connect(copy, &QShortcut::activated, this, &DialogWindow::copy_static_texts);
}

DialogBaseUnits DialogWindow::layout_units() const {
  DialogBaseUnits units = base_units(font());
  for (QWidget* widget : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const DialogBaseUnits own = base_units(widget->font());
    units = {std::max(units.x, own.x), std::max(units.y, own.y)};
  }
  return units;
}

void DialogWindow::copy_static_texts() const {
  // The shortcut takes Copy from the focused text too: it copies what is selected there.
  if (const auto* focused = qobject_cast<const QLabel*>(focusWidget());
      focused != nullptr && focused->hasSelectedText()) {
    QGuiApplication::clipboard()->setText(focused->selectedText());
    return;
  }
  QStringList lines;
  for (const QLabel* label : static_texts_) {
    if (!label->text().isEmpty()) lines << label->text();
  }
  if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines.join('\n'));
}

void DialogWindow::create_control(const DialogItemTemplate& item) {
  QWidget* widget = nullptr;
  if (item.kind == ControlKind::kPushButton) {
    auto* button = new QPushButton(to_qstring(item.text), this);
    connect(button, &QPushButton::clicked, this, [this, id = item.id] { deliver(id); });
    widget = button;
  } else {
    auto* label = new QLabel(to_qstring(item.text), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Figures are there to be copied into a report; selecting them changes nothing of the look.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    static_texts_.push_back(label);
    widget = label;
  }
  widget->setObjectName(control_name(item.id));
  // A control outside the tab order still takes the focus by a click, where a selectable text
  // needs it for the keyboard.
  const bool selectable = item.kind == ControlKind::kStatic;
  widget->setFocusPolicy((item.style & kTabStop) != 0 ? Qt::StrongFocus
                         : selectable                 ? Qt::ClickFocus
                                                      : Qt::NoFocus);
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
