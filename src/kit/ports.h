// The kit's implementations of the runtime's ports, installed for the whole run by
// start-up: the alert box, the error dialog and the busy indicator.
#pragma once

#include "kit/alert_box.h"
#include "kit/busy.h"
#include "kit/error_dialog.h"

namespace rukal::kit {

// Installs the alert box, the error dialog and the busy indicator while it lives; the
// ones in force before come back when it goes.
class KitPorts {
 public:
  KitPorts();
  ~KitPorts();
  KitPorts(const KitPorts&) = delete;
  KitPorts& operator=(const KitPorts&) = delete;

 private:
  AlertBox alerts_;
  ErrorDialog errors_;
  BusyIndicator busy_;
  AlertPort* previousAlerts_;
  ErrorHandler* previousErrors_;
};

}  // namespace rukal::kit
