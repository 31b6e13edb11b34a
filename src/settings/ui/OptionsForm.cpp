/*
 * Builds the options dialog, with a General tab of conversion and engine settings and a Keys tab,
 * and moves values between its controls and the TConfiguration it was given. Every non-spontaneous
 * showing reloads all controls from the store, so edits dropped by Cancel are gone the next time
 * it opens. OK checks the file-name pattern, writes every value and the keys back, and saves the
 * file. The format combo picks which quality control the stacked widget shows, and the pattern and
 * format together drive the example name. The Keys tab lists commands only after SetKeyActions.
 */
#include "settings/ui/OptionsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

#include "settings/Configuration.h"
#include "settings/ui/KeysPage.h"
#include "util/FileNamePattern.h"
#include "util/Messages.h"
#include "util/Workers.h"

namespace {

// The captions of cbBitrate, one per entry of BitRates at the same index.
constexpr std::array<const char*, BitRates.size()> BitRateCaptions = {
    "32K(Lowest)",  "40K",  "48K",  "56K",  "64K",  "80K",  "96K",          "112K",
    "128K(Normal)", "144K", "160K", "192K", "224K", "256K", "320K(Highest)"};

// The captions of cbFormat, one per entry of OutputFormatNames at the same index.
constexpr std::array<const char*, OutputFormatNames.size()> FormatCaptions = {"MP3", "FLAC", "Opus",
                                                                              "Ogg Vorbis", "WAV"};

// The pages of the quality control, one per format in OutputFormatNames' order; WAV has
// none to choose.
enum TQualityPage { qpMp3, qpOpus, qpVorbis, qpFlac };

// Sets the object name and returns the same pointer with its own type, so each control is made,
// named and stored in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Greys the label's text by changing only its palette copy, and returns the label so the call can
// wrap its construction.
QLabel* Grey(QLabel* label) {
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, Qt::gray);
  label->setPalette(colours);
  return label;
}

}  // namespace

TOptionsForm::TOptionsForm(TConfiguration& settings, QWidget* parent)
    : QDialog(parent), FSettings(settings) {
  setObjectName("OptionsForm");
  setWindowTitle("Options");

  auto* GroupBox1 = Named(new QGroupBox("Conversion Options", this), "GroupBox1");
  Label2 = Named(new QLabel("File Name:", GroupBox1), "Label2");
  // Starts at DefaultFileNamePattern; LoadOptions later replaces it with the stored pattern.
  edtOutFileName = Named(new QLineEdit(DefaultFileNamePattern, GroupBox1), "edtOutFileName");
  btnFileNameHelp = Named(new QToolButton(GroupBox1), "btnFileNameHelp");
  Label1 = Named(Grey(new QLabel("e.g. source.mp3 ->", GroupBox1)), "Label1");
  lbDemoFile = Named(Grey(new QLabel("source_+15%.mp3", GroupBox1)), "lbDemoFile");
  lblFormat = Named(new QLabel("Save as:", GroupBox1), "lblFormat");
  cbFormat = Named(new QComboBox(GroupBox1), "cbFormat");
  for (size_t i = 0; i < OutputFormatNames.size(); ++i)
    cbFormat->addItem(FormatCaptions[i], QString(OutputFormatNames[i]));
  Label5 = Named(new QLabel("Sound quality:", GroupBox1), "Label5");
  // Each format's one quality control, the one of the format chosen shown.
  stkQuality = Named(new QStackedWidget(GroupBox1), "stkQuality");
  cbBitrate = Named(new QComboBox(stkQuality), "cbBitrate");
  cbOpusBitrate = Named(new QComboBox(stkQuality), "cbOpusBitrate");
  for (const int32_t kbps : OpusBitRates)
    cbOpusBitrate->addItem(
        QString("%1 kbps%2").arg(kbps).arg(kbps == DefaultOpusBitRate ? " (Normal)" : ""), kbps);
  cbVorbisQuality = Named(new QComboBox(stkQuality), "cbVorbisQuality");
  // One entry per quality from lowest to highest inclusive, each with the quality itself as data.
  for (int32_t q = LowestVorbisQuality; q <= HighestVorbisQuality; ++q)
    cbVorbisQuality->addItem(QString::number(q) + (q == LowestVorbisQuality    ? " (Lowest)"
                                                   : q == DefaultVorbisQuality ? " (Normal)"
                                                   : q == HighestVorbisQuality ? " (Highest)"
                                                                               : ""),
                             q);
  cbFlacLevel = Named(new QComboBox(stkQuality), "cbFlacLevel");
  for (int32_t level = 0; level <= HighestFlacLevel; ++level)
    cbFlacLevel->addItem(QString::number(level) + (level == 0                  ? " (Fastest)"
                                                   : level == DefaultFlacLevel ? " (Normal)"
                                                   : level == HighestFlacLevel ? " (Smallest)"
                                                                               : ""),
                         level);
  // Inserted in the enum's order from index 0, so each TQualityPage value is also that control's
  // index in the stack.
  stkQuality->insertWidget(qpMp3, cbBitrate);
  stkQuality->insertWidget(qpOpus, cbOpusBitrate);
  stkQuality->insertWidget(qpVorbis, cbVorbisQuality);
  stkQuality->insertWidget(qpFlac, cbFlacLevel);
  chkCopyMp3Tag =
      Named(new QCheckBox("Copy mp3 tags (ID3v1 && ID3v2)", GroupBox1), "chkCopyMp3Tag");
  lblJobs = Named(new QLabel("Files converted at once:", GroupBox1), "lblJobs");
  seJobs = Named(new QSpinBox(GroupBox1), "seJobs");
  // Allows from one file at a time up to twice the core count; on 4 cores that is 1 to 8.
  seJobs->setRange(1, 2 * CoreCount());
  seJobs->setValue(CoreCount());
  // Which engine changes tempo and pitch, in preview and conversion alike.
  auto* GroupBox2 = Named(new QGroupBox("Tempo and Pitch", this), "GroupBox2");
  lblQuality = Named(new QLabel("Tempo and pitch engine:", GroupBox2), "lblQuality");
  cbQuality = Named(new QComboBox(GroupBox2), "cbQuality");
  cbQuality->addItem("Standard (fast)", QString(QualityStandard));
  cbQuality->addItem("High (slower)", QString(QualityHigh));
  Button1 = Named(new QPushButton("OK", this), "Button1");
  Button2 = Named(new QPushButton("Cancel", this), "Button2");

  btnFileNameHelp->setText("?");
  btnFileNameHelp->setAutoRaise(true);
  btnFileNameHelp->setFixedSize(17, 22);
  edtOutFileName->setFixedWidth(113);
  cbBitrate->setFixedWidth(113);
  cbFormat->setFixedWidth(113);
  for (const char* caption : BitRateCaptions) cbBitrate->addItem(caption);
  // Index 8 is "128K(Normal)" in BitRateCaptions, a starting value until LoadOptions sets the
  // stored rate.
  cbBitrate->setCurrentIndex(8);
  chkCopyMp3Tag->setChecked(true);
  // Neither button answers Enter.
  for (QPushButton* button : {Button1, Button2}) {
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFixedSize(75, 25);
  }

  auto* grid = new QGridLayout(GroupBox1);
  grid->addWidget(Label2, 0, 0, Qt::AlignRight);
  auto* patternRow = new QHBoxLayout;
  patternRow->setSpacing(4);
  patternRow->addWidget(edtOutFileName);
  patternRow->addWidget(btnFileNameHelp);
  patternRow->addStretch();
  // The pattern field and its help button share the second column of row 0.
  grid->addLayout(patternRow, 0, 1);
  grid->addWidget(Label1, 1, 1);
  auto* demoRow = new QHBoxLayout;
  demoRow->addSpacing(26);
  demoRow->addWidget(lbDemoFile);
  grid->addLayout(demoRow, 2, 1);
  grid->addWidget(lblFormat, 3, 0, Qt::AlignRight);
  grid->addWidget(cbFormat, 3, 1, Qt::AlignLeft);
  grid->addWidget(Label5, 4, 0, Qt::AlignRight);
  grid->addWidget(stkQuality, 4, 1, Qt::AlignLeft);
  grid->addWidget(chkCopyMp3Tag, 5, 1);
  grid->addWidget(lblJobs, 6, 0, Qt::AlignRight);
  grid->addWidget(seJobs, 6, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);

  auto* qualityRow = new QHBoxLayout(GroupBox2);
  qualityRow->addWidget(lblQuality);
  qualityRow->addWidget(cbQuality);
  qualityRow->addStretch();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addSpacing(13);
  buttons->addWidget(Button2);
  buttons->addStretch();

  // The options of before on the first page, the keys on their own.
  tsGeneral = Named(new QWidget, "tsGeneral");
  auto* general = new QVBoxLayout(tsGeneral);
  general->addWidget(GroupBox1);
  general->addWidget(GroupBox2);
  general->addStretch(1);
  // Created without a parent; addTab reparents it into the tab widget.
  tsKeys = Named(new TKeysPage, "tsKeys");
  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  PageControl1->addTab(tsGeneral, "General");
  PageControl1->addTab(tsKeys, "Keys");

  auto* page = new QVBoxLayout(this);
  page->addWidget(PageControl1);
  page->addLayout(buttons);
  // As wide as its texts need in the user's font, never narrower than the classic layout;
  // fixed then, so that a long example name does not widen it while typing.
  setFixedSize(sizeHint().expandedTo(QSize(349, 0)));

  connect(edtOutFileName, &QLineEdit::textChanged, this, &TOptionsForm::edtOutFileNameChange);
  // Fires only when the index changes, which is why LoadOptions also calls cbFormatChange
  // directly.
  connect(cbFormat, &QComboBox::currentIndexChanged, this, &TOptionsForm::cbFormatChange);
  connect(btnFileNameHelp, &QToolButton::clicked, this, &TOptionsForm::btnFileNameHelpClick);
  connect(Button1, &QPushButton::clicked, this, &TOptionsForm::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TOptionsForm::Button2Click);
}

void TOptionsForm::SetKeyActions(std::vector<TKeyAction> actions) {
  // Load right after SetActions puts the stored keys on the new commands; LoadOptions loads them
  // again each time the dialog is shown.
  tsKeys->SetActions(std::move(actions));
  tsKeys->Load(FSettings);
}

void TOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only showings started by the program reload, so the window system re-showing the dialog does
  // not discard edits in progress.
  if (event->spontaneous()) return;  // the window system showing it again, not a showing
  // Focus goes to OK so that no key press lands in the Keys page's key field at opening.
  Button1->setFocus();
  LoadOptions();
}

void TOptionsForm::LoadOptions() {
  const auto found = std::find(BitRates.begin(), BitRates.end(), FSettings.GetBitRate());
  cbBitrate->setCurrentIndex(found != BitRates.end() ? static_cast<int>(found - BitRates.begin())
                                                     : -1);
  edtOutFileName->setText(QString::fromStdString(FSettings.GetFileNamePattern()));
  // findData returns -1 for an unknown stored format, leaving no format chosen; the example name
  // then takes its extension from OutputFormatNames' first entry.
  cbFormat->setCurrentIndex(cbFormat->findData(QString(FSettings.GetFormat().c_str())));
  cbOpusBitrate->setCurrentIndex(cbOpusBitrate->findData(FSettings.GetOpusBitRate()));
  cbVorbisQuality->setCurrentIndex(cbVorbisQuality->findData(FSettings.GetVorbisQuality()));
  cbFlacLevel->setCurrentIndex(cbFlacLevel->findData(FSettings.GetFlacLevel()));
  // Called explicitly because setting the same index as before emits no change signal, and the
  // stack and the label would then not follow a restored format.
  cbFormatChange();
  chkCopyMp3Tag->setChecked(FSettings.GetCopyMp3Tag());
  // The stored job count is turned into a worker count for display; saving turns it back, with 0
  // for one per core.
  seJobs->setValue(WorkersFor(FSettings.GetJobs()));
  cbQuality->setCurrentIndex(cbQuality->findData(QString(FSettings.GetQuality().c_str())));
  tsKeys->Load(FSettings);
  // Refreshes the example even when setText saw the same pattern and emitted no textChanged.
  edtOutFileNameChange();
}

void TOptionsForm::cbFormatChange() {
  const QString format = cbFormat->currentData().toString();
  // WAV has no quality control, so the label and the stack are both hidden.
  const bool wav = format == "wav";
  Label5->setVisible(!wav);
  stkQuality->setVisible(!wav);
  Label5->setText(format == "flac" ? "Compression:" : "Sound quality:");
  stkQuality->setCurrentIndex(format == "opus"   ? qpOpus
                              : format == "ogg"  ? qpVorbis
                              : format == "flac" ? qpFlac
                                                 : qpMp3);
  // The example's extension depends on the format, so the example is rebuilt.
  edtOutFileNameChange();
}

void TOptionsForm::edtOutFileNameChange() {
  const QString format = cbFormat->currentData().toString();
  const std::string example =
      ExpandFileNamePattern("source.mp3", edtOutFileName->text().toStdString(),
                            TNameValues{10, 2, 0, {}}) +
      "." + (format.isEmpty() ? std::string(OutputFormatNames.front()) : format.toStdString());
  lbDemoFile->setText(QString::fromStdString(example));
}

void TOptionsForm::btnFileNameHelpClick() {
  ShowInfo("File name pattern",
           "%f  original filename (extension excluded)\r"
           "%t  tempo in percent, e.g. +20%\r"
           "%p  pitch in semitones, with the fine tuning when set, e.g. +2st, -1st-20c\r"
           "%d  month-day-year, e.g. 10-1-2010");
}

int32_t TOptionsForm::GetSelectedBitRate() const {
  const int index = cbBitrate->currentIndex();
  // Index -1 or an index past BitRates' end falls back to 128.
  if (index >= 0 && index < static_cast<int>(BitRates.size()))
    return BitRates[static_cast<size_t>(index)];
  return 128;
}

bool TOptionsForm::SaveOptions() {
  const std::string pattern = edtOutFileName->text().toStdString();
  // Rejects the pattern before anything is written, so a bad pattern leaves every stored option as
  // it was.
  for (const char c : pattern) {
    // The '\0' test is needed because strchr also matches the terminating null, so searching for
    // '\0' would always succeed.
    if (c != '\0' && std::strchr(InvalidNameChars, c)) {
      ShowWarning("Illegal file name",
                  "File name can not contains illegal characters: \\ / : * ? \" < > |");
      return false;
    }
  }
  // Checked after the forbidden characters, so a pattern with both gets the first warning only.
  if (HasControlCharacters(pattern)) {
    ShowWarning("Illegal file name",
                "File name can not contain control characters (line breaks, tabs, escapes)");
    return false;
  }
  FSettings.SetFileNamePattern(pattern);
  FSettings.SetBitRate(GetSelectedBitRate());
  FSettings.SetFormat(cbFormat->currentData().toString().toStdString());
  // Every format keeps its own quality, whichever is saved in now; one left as it was
  // is not written.
  if (const int32_t kbps = cbOpusBitrate->currentData().toInt(); kbps != FSettings.GetOpusBitRate())
    FSettings.SetOpusBitRate(kbps);
  if (const int32_t q = cbVorbisQuality->currentData().toInt(); q != FSettings.GetVorbisQuality())
    FSettings.SetVorbisQuality(q);
  if (const int32_t level = cbFlacLevel->currentData().toInt(); level != FSettings.GetFlacLevel())
    FSettings.SetFlacLevel(level);
  FSettings.SetCopyMp3Tag(chkCopyMp3Tag->isChecked());
  // One per core stays so, following the machine the settings move to.
  FSettings.SetJobs(seJobs->value() == CoreCount() ? 0 : seJobs->value());
  FSettings.SetQuality(cbQuality->currentData().toString().toStdString());
  // The keys go into the same store before the one Save, so they are written with the other
  // options.
  tsKeys->Store(FSettings);
  // Still returns true, so the dialog closes with the options kept in memory.
  if (!FSettings.Save()) {
    // The options hold for this run; the user learns they will not be there next time.
    std::string text = FSettings.SaveProblem();
    if (!text.empty())
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    ShowWarning("Options", ErrorBoxText(text));
  }
  return true;
}

void TOptionsForm::Button1Click() {
  // A rejected pattern keeps the dialog open with the user's edits.
  if (SaveOptions()) accept();
}

void TOptionsForm::Button2Click() {
  // Nothing is written; the next showing reloads every control from the store.
  reject();
}
