// The alert box (MSGALERT) as a port: the kit shows a modal warning box, tests record.
#pragma once

#include <string>

namespace rukal {

// Shows a message box with one OK button; both texts are in code page 437.
class AlertPort {
 public:
  virtual ~AlertPort() = default;
  virtual void alert(const std::string& text, const std::string& title) = 0;
};

// Installs the alert box in force; null restores the default, which prints
// "title: text" on standard output. Answers the one it replaces (null for the default).
AlertPort* setAlertPort(AlertPort* port);

// MSGALERT(text, title): the title "Alert" when none is given.
void MSGALERT(const std::string& text, const std::string& title = "Alert");

}  // namespace rukal
