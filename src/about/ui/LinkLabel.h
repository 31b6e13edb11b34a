// A label that looks and acts like a web link: blue, underlined, hand cursor, and a
// Clicked signal when the left button is released over it. UI thread only.
#pragma once

#include <QLabel>

class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
