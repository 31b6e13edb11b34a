// Says in the empty area of an empty list how to fill it; it goes as soon as the list
// has a row and comes back when the last one is removed. It takes no clicks or drops:
// those reach the list as before. UI thread only.
#pragma once

#include <QLabel>
#include <QPointer>

class QAbstractItemModel;
class QEvent;
class QString;
class QAbstractItemView;

class TEmptyListHint : public QLabel {
  Q_OBJECT

 public:
  // Shown over the list's viewport, which owns it; object name "lbEmptyListHint".
  TEmptyListHint(QAbstractItemView* list, const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Update();

  // Only the model and the viewport are looked at: while the list is taken down, its
  // model may still announce rows removed after the list itself is gone.
  QPointer<QAbstractItemModel> FModel;
};
