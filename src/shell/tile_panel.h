// BUILDMETROPANEL: the main window's face, a navy tile panel with the program's
// title, the current company's name and the ten tiles that start every action. The
// panel is the parent of the company labels that each company switch adds.
#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "data/companydata.h"
#include "kit/metro_panel.h"
#include "kit/say.h"
#include "kit/window.h"

namespace rukal {

// The panel's title and colours: white on navy.
inline constexpr const char* kPanelTitle = "RUKAL 1415";
inline constexpr uint32_t kPanelTextColour = 16777215;
inline constexpr uint32_t kPanelPaneColour = 8388608;
// The vendor's web page, opened by the tile "WEB".
inline constexpr const char* kVendorWebAddress = "https://www.varnelo.pe/rukal1415";
// The user guide in the working folder, opened by the tile "Guia de Uso".
inline constexpr const char* kUserGuide = "guia03.pdf";

class TilePanel : public kit::MetroPanel, public CompanyLabelPort {
  Q_OBJECT

 public:
  // The panel on the main window, hidden until Show.
  explicit TilePanel(kit::Window* window);
  ~TilePanel() override;

  // Puts a company label on the panel at its place in the panel's pixels of the
  // moment, over the earlier ones, which are hidden: the panel shows one name, the
  // company opened last.
  void addCompanyLabel(const CompanyLabel& label) override;

  // Every company label put on the panel, the first (start-up's) included, in order.
  std::vector<kit::Say*> companyLabels() const;

 private:
  std::vector<QPointer<kit::Say>> labels_;
};

// BUILDMETROPANEL(window): builds the panel on the main window, with the company
// label and the ten tiles, and shows it. Answers the panel, which the window owns.
TilePanel* BUILDMETROPANEL(kit::Window* window);

}  // namespace rukal
