/*
 * Lays out radio buttons in a grid and uses each button's index as its id in an exclusive button
 * group, which holds the selection. Any toggle, by the user or through setItemIndex, moves the
 * group's tab stop to the selected button.
 */
#include "ui/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

namespace tandemark {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns,
                       QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setVerticalSpacing(0);
  for (int column = 0; column < columns; ++column) layout->setColumnStretch(column, 1);
  for (int index = 0; index < items.size(); ++index) {
    auto* button = new QRadioButton(items[index], this);
    buttons_->addButton(button, index);
    // With 2 columns, index 3 goes to row 1, column 1.
    layout->addWidget(button, index / columns, index % columns);
  }
  // No button has toggled yet, so the first tab stop is placed by hand.
  PlaceTabStop();
  connect(buttons_, &QButtonGroup::buttonToggled, this, &RadioGroup::PlaceTabStop);
}

int RadioGroup::itemIndex() const { return buttons_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
  if (index >= 0) {
    // With 3 items, index 7 selects item 2.
    buttons_->button(std::min(index, count() - 1))->setChecked(true);
    return;
  }
  // An exclusive group never unchecks its checked button by itself.
  QAbstractButton* checked = buttons_->checkedButton();
  if (checked == nullptr) return;
  buttons_->setExclusive(false);
  checked->setChecked(false);
  // Restored at once, or the next selection would leave the former one checked.
  buttons_->setExclusive(true);
}

int RadioGroup::count() const { return static_cast<int>(buttons_->buttons().size()); }

QAbstractButton* RadioGroup::button(int index) const { return buttons_->button(index); }

void RadioGroup::PlaceTabStop() {
  const int stop = std::max(itemIndex(), 0);
  for (int index = 0; index < count(); ++index) {
    button(index)->setFocusPolicy(index == stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

}  // namespace tandemark
