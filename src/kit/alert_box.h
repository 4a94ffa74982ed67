// MSGALERT on the screen: a modal warning box with one OK button, owned by the
// active window.
#pragma once

#include "runtime/alert.h"

namespace rukal::kit {

class AlertBox : public AlertPort {
 public:
  // Shows the box and waits until the user closes it; texts in code page 437.
  void alert(const std::string& text, const std::string& title) override;
};

}  // namespace rukal::kit
