// Says in the empty area of an empty list how to fill it; it goes as soon as the list
// has a row and comes back when the last one is removed. It takes no clicks or drops:
// those reach the list as before. UI thread only.
#pragma once

#include <QObject>

class QEvent;
class QLabel;
class QString;
class QTreeWidget;

class TEmptyListHint : public QObject {
  Q_OBJECT

 public:
  // Owned by `list`; the hint's label has the object name "lbEmptyListHint".
  TEmptyListHint(QTreeWidget* list, const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Update();

  QTreeWidget* FList;
  QLabel* FLabel;
};
