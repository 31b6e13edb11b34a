// The main window's help command.
#include "app/MainForm.h"

// Help.
void TMainForm::miOnlineManual1Click() {}
