#include "runtime/alert.h"

#include <iostream>

#include "runtime/codepage.h"

namespace rukal {
namespace {
class PrintingAlert : public AlertPort {
 public:
  void alert(const std::string& text, const std::string& title) override {
    std::cout << cp437ToUtf8(title) << ": " << cp437ToUtf8(text) << std::endl;
  }
};
PrintingAlert printingAlert;
AlertPort* currentPort = &printingAlert;
}  // namespace

AlertPort* setAlertPort(AlertPort* port) {
  AlertPort* old = currentPort == &printingAlert ? nullptr : currentPort;
  currentPort = port ? port : &printingAlert;
  return old;
}

void MSGALERT(const std::string& text, const std::string& title) { currentPort->alert(text, title); }

}  // namespace rukal
