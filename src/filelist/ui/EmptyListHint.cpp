#include "filelist/ui/EmptyListHint.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QTreeWidget>

TEmptyListHint::TEmptyListHint(QTreeWidget* list, const QString& text)
    : QObject(list), FList(list), FLabel(new QLabel(text, list->viewport())) {
  setObjectName("EmptyListHint");
  FLabel->setObjectName("lbEmptyListHint");
  FLabel->setAlignment(Qt::AlignCenter);
  FLabel->setWordWrap(true);
  FLabel->setMargin(12);
  // Drawn over the list, but every click and drop goes to the list beneath.
  FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = FLabel->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  FLabel->setPalette(palette);
  FList->viewport()->installEventFilter(this);
  const QAbstractItemModel* model = FList->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, &TEmptyListHint::Update);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &TEmptyListHint::Update);
  connect(model, &QAbstractItemModel::modelReset, this, &TEmptyListHint::Update);
  Update();
}

bool TEmptyListHint::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FList->viewport() && event->type() == QEvent::Resize)
    FLabel->setGeometry(FList->viewport()->rect());
  return QObject::eventFilter(watched, event);
}

void TEmptyListHint::Update() {
  FLabel->setGeometry(FList->viewport()->rect());
  FLabel->setVisible(FList->topLevelItemCount() == 0);
}
