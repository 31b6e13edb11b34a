#include "filelist/ui/EmptyListHint.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QPalette>

TEmptyListHint::TEmptyListHint(QAbstractItemView* list, const QString& text)
    : QLabel(text, list->viewport()), FModel(list->model()) {
  setObjectName("lbEmptyListHint");
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setMargin(12);
  // Drawn over the list, but every click and drop goes to the list beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Grey, as a hint and not a row (inside a list a label would take the rows' colour).
  setForegroundRole(QPalette::PlaceholderText);
  parentWidget()->installEventFilter(this);
  // Connected with this label as the receiver: the connections end with it.
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TEmptyListHint::Update);
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TEmptyListHint::Update);
  connect(FModel, &QAbstractItemModel::modelReset, this, &TEmptyListHint::Update);
  Update();
}

bool TEmptyListHint::eventFilter(QObject* watched, QEvent* event) {
  // A size set while the list is hidden comes with no resize of its own: taken at show.
  if (watched == parentWidget() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    setGeometry(parentWidget()->rect());
  return QLabel::eventFilter(watched, event);
}

void TEmptyListHint::Update() {
  if (const QWidget* list = parentWidget()) setGeometry(list->rect());
  setVisible(FModel && FModel->rowCount() == 0);
}
