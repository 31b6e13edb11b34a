// The main window's help command.
#include "about/ui/HelpFile.h"
#include "app/MainForm.h"

void TMainForm::miOnlineManual1Click() {
  OpenHelpFile(HelpFilePath());
}
