/*
 * Builds the About dialog once: the product name, web address and support address come from the
 * string table and the version from ProgramVersion, laid out in one group box with the program's
 * icon. The two link labels' Clicked signals reach lbUrlClick and lbEmailClick. Each handler reads
 * the address back from its label's own text, so the text shown is the text acted on.
 */
#include "about/ui/AboutBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "about/WebPage.h"
#include "about/ui/LinkLabel.h"
#include "about/ui/OpenWebPage.h"
#include "util/ui/OpenUrl.h"
#include "util/version.h"

namespace {

// Sets the Qt object name and hands the same widget back, so each child is made, named and stored
// in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  QFont formFont = font();
  formFont.setPixelSize(12);
  setFont(formFont);

  auto* GroupBox1 = Named(new QGroupBox(this), "GroupBox1");
  ProgramIcon = Named(new QLabel(GroupBox1), "ProgramIcon");
  lbProductName = Named(new QLabel(GroupBox1), "lbProductName");
  Label1 = Named(new QLabel("Version:", GroupBox1), "Label1");
  lbVersion = Named(new QLabel(GroupBox1), "lbVersion");
  lbUrl = Named(new TLinkLabel(GroupBox1), "lbUrl");
  lbEmail = Named(new TLinkLabel(GroupBox1), "lbEmail");
  OKButton = Named(new QPushButton("OK", this), "OKButton");

  QIcon icon = QApplication::windowIcon();
  // Without an application icon, a standard style picture stands in, so the label still shows a
  // picture.
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MediaVolume);
  ProgramIcon->setFixedSize(48, 48);
  ProgramIcon->setScaledContents(true);
  ProgramIcon->setPixmap(icon.pixmap(48, 48));

  lbProductName->setText(QString::fromStdString(FResources.Text(rsProductName)));
  lbUrl->setText(QString::fromStdString(FResources.Text(rsWebAddress)));
  lbEmail->setText(QString::fromStdString(FResources.Text(rsSupportEmail)));
  lbVersion->setText(ProgramVersion);

  auto* grid = new QGridLayout(GroupBox1);
  // The icon spans both rows of column 0, the name spans columns 1 and 2, and the links take
  // column 3; column 2 absorbs spare width.
  grid->addWidget(ProgramIcon, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(lbProductName, 0, 1, 1, 2);
  grid->addWidget(Label1, 1, 1);
  grid->addWidget(lbVersion, 1, 2);
  grid->addWidget(lbUrl, 0, 3);
  grid->addWidget(lbEmail, 1, 3);
  grid->setColumnStretch(2, 1);
  grid->setHorizontalSpacing(16);

  OKButton->setDefault(true);
  OKButton->setFixedSize(75, 25);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addStretch();

  auto* page = new QVBoxLayout(this);
  page->addWidget(GroupBox1);
  page->addStretch();
  page->addLayout(buttons);
  setFixedSize(411, 221);

  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(lbUrl, &TLinkLabel::Clicked, this, &TAboutBox::lbUrlClick);
  connect(lbEmail, &TLinkLabel::Clicked, this, &TAboutBox::lbEmailClick);
}

void TAboutBox::lbUrlClick() {
  OpenWebPage(lbUrl->text().toStdString());
}

void TAboutBox::lbEmailClick() {
  const std::string link =
      SupportMailLink(lbEmail->text().toStdString(), FResources.Text(rsProductName));
  // Parsed in strict mode from the already percent-encoded link.
  OpenUrl(QUrl(QString::fromStdString(link), QUrl::StrictMode));
}
