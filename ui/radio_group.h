#pragma once

#include <QGroupBox>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;

namespace tandemark {

// A captioned group of radio buttons with one selected item, or none.
class RadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  // The items fill the columns row by row.
  RadioGroup(const QString& caption, const QStringList& items, int columns,
             QWidget* parent = nullptr);

  // The selected item's index, -1 when none is selected.
  int itemIndex() const;
  // Selects an item; an index below 0 selects none, one beyond the last is
  // held at the last.
  void setItemIndex(int index);

  int count() const;
  QAbstractButton* button(int index) const;

 private:
  // One tab stop for the group: on the selected item, or the first when
  // none is; the arrow keys move between the items.
  void PlaceTabStop();

  QButtonGroup* buttons_;
};

}  // namespace tandemark
