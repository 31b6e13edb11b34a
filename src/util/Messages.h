// Message boxes go through one replaceable seam, so the logic never touches a window
// and tests read what would have been shown. UI thread only.
#pragma once

#include <string>

enum class TMessageKind { mkInformation, mkWarning, mkError, mkQuestion };

struct TMessage {
  TMessageKind Kind;
  std::string Caption;
  std::string Text;
  // A further button beside OK (an information box only), such as "Open Folder"; empty
  // for none.
  std::string Action;
};

// Shows a modal box. For mkQuestion the answer is true for Yes; for a box with an Action,
// true when that button was chosen; other kinds answer true.
class TMessageSink {
 public:
  virtual ~TMessageSink() = default;
  virtual bool Show(const TMessage& message) = 0;
};

// Installs the sink every box goes to and returns the one it replaces. The sink is not
// owned. With no sink installed, boxes are written to standard error and questions are
// answered No.
TMessageSink* SetMessageSink(TMessageSink* sink);

void ShowInfo(const std::string& caption, const std::string& text);
// An information box with the further button `action` beside OK; true when it was chosen.
bool ShowInfoWithAction(const std::string& caption, const std::string& text,
                        const std::string& action);
void ShowWarning(const std::string& caption, const std::string& text);
// A Yes/No question box with the question icon; true for Yes.
bool AskYesNo(const std::string& caption, const std::string& text);

// Shows a box made elsewhere as it is; answers as the sink does.
bool ShowMessage(const TMessage& message);

// The application's standard error box: caption "Lorvane", error icon, OK.
void ShowErrorBox(const std::string& message);
// The text that box shows: a full stop is added when the last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

inline constexpr const char* ApplicationTitle = "Lorvane";
