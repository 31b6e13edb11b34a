// The About box: product name, version, the maker's web site and the support e-mail
// address, both as links. UI thread only.
#pragma once

#include <QDialog>

#include "about/ResourceFactory.h"

class QLabel;
class QPushButton;
class TLinkLabel;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Opens the web address the link shows.
  void lbUrlClick();
  // Starts a new e-mail to the support address with the program's name and version in
  // the subject. Failure to start the mail program is not reported.
  void lbEmailClick();

 private:
  TResourceFactory FResources;
  QLabel* ProgramIcon;
  QLabel* lbProductName;
  QLabel* Label1;
  QLabel* lbVersion;
  TLinkLabel* lbUrl;
  TLinkLabel* lbEmail;
  QPushButton* OKButton;
};
