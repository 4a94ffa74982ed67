#include "kit/alert_box.h"

#include <gtest/gtest.h>

#include "kit/gui_support.h"
#include "kit/window.h"

namespace rukal {
namespace {

class AlertBoxTest : public ::testing::Test {
 protected:
  AlertBoxTest() : previous_(setAlertPort(&box_)) { test::guiApplication(); }
  ~AlertBoxTest() override { setAlertPort(previous_); }
  kit::AlertBox box_;
  AlertPort* previous_;
};

TEST_F(AlertBoxTest, ShowsAWarningWithOneOkButtonAndTheGivenOrDefaultTitle) {
  struct Case {
    std::string text;
    std::optional<std::string> title;
    std::string shownTitle;
  };
  // "\xA4" and "\x82" are code page 437 for the letters ñ and é.
  std::vector<Case> cases = {
      {"Este APP debe trabajar con base de datos del Varnelo 1415", std::nullopt, "Alert"},
      {"Este APP debe trabajar en forma exclusiva con los datos de la Empresa", "Los Usuarios salir de Varnelo...",
       "Los Usuarios salir de Varnelo..."},
      {"A\xA4o cerrado", "Atenci\x82n", "Atenci\x82n"},
      {"<b>S.A.C.</b> & Cia", "Alert", "Alert"},  // shown as it stands, not as markup
  };
  for (const auto& c : cases) {
    test::ModalWatcher watcher;
    if (c.title) {
      MSGALERT(c.text, *c.title);
    } else {
      MSGALERT(c.text);
    }
    ASSERT_EQ(watcher.shown.size(), 1u) << c.text;
    const auto& shown = watcher.shown[0];
    EXPECT_EQ(shown.kind, "alert");
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.title, c.shownTitle);
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    ASSERT_EQ(shown.buttons.size(), 1u);
    EXPECT_EQ(shown.buttons[0], "OK");
    EXPECT_TRUE(shown.applicationModal);
    EXPECT_TRUE(shown.plainText) << c.text;
  }
  // The texts reach Qt as the right letters, not as their code page bytes.
  EXPECT_EQ(kit::toQt("A\xA4o"), QString::fromUtf8("A\u00f1o"));
}

TEST_F(AlertBoxTest, BelongsToTheActiveWindow) {
  kit::Window window("", 0, 8388608);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::activeWindow(), &window);
  test::ModalWatcher watcher;
  MSGALERT("texto");
  ASSERT_EQ(watcher.shown.size(), 1u);
  EXPECT_EQ(watcher.shown[0].parent, &window);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
}

}  // namespace
}  // namespace rukal
