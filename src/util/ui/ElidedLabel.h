// A one-line label for a path: when the text is wider than the label, the middle gives way
// to "…", so the start of the folder and the file name stay visible. The label keeps the
// whole text (text(), the tooltip, accessibility); only what is drawn is shortened.
// UI thread only.
#pragma once

#include <QLabel>

class TElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TElidedLabel(QWidget* parent = nullptr);

  // The whole text; the tooltip shows it too, for when it is shortened.
  void SetFullText(const QString& text);
  // What is drawn at the label's present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
