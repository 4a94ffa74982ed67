#include "kit/ports.h"

namespace rukal::kit {

KitPorts::KitPorts() : previousAlerts_(setAlertPort(&alerts_)), previousErrors_(setErrorHandler(&errors_)) {}

KitPorts::~KitPorts() {
  setAlertPort(previousAlerts_);
  setErrorHandler(previousErrors_);
}

}  // namespace rukal::kit
