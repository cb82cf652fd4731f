#pragma once

#include <QComboBox>
#include <string>
#include <vector>

namespace tandemark {

// The editable, sorted drop-down of profile names. Typing completes a name in
// place; a completion that lands on another item counts as a pick.
class ProfileBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ProfileBox(QWidget* parent = nullptr);

  // Replaces the items (sorted) and leaves the text empty.
  void setNames(const std::vector<std::string>& names);
  // The items in list order.
  std::vector<std::string> names() const;
  // The item equal to `name` without regard to case, -1 when none is.
  int findName(const QString& name) const;
  // Adds at the sorted place.
  void addName(const QString& name);
  // Removes the item equal to `name` without regard to case; the text stays.
  void removeName(const QString& name);

 signals:
  // A name was chosen from the list, by the arrow keys or by completion.
  void picked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A wheel step picks a name only in a box that has focus, as the arrow
  // keys do; passing over the box changes nothing.
  void wheelEvent(QWheelEvent* event) override;

 private:
  void CompleteTyped(const QString& typed);

  bool deleting_ = false;
};

}  // namespace tandemark
