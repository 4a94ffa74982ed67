#include "shell/tile_panel.h"

#include "kit/font.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "purchases/excel_compra.h"
#include "purchases/u_compra.h"
#include "runtime/variables.h"
#include "sales/excel_venta.h"
#include "sales/u_venta.h"
#include "shell/picker.h"
#include "shell/review.h"

namespace rukal {
namespace {

// The tiles' colours, Windows RGB values.
constexpr uint32_t kTileText = 16777215;
constexpr uint32_t kCompanyTile = 52736;
constexpr uint32_t kWebAndImportTiles = 14650491;
constexpr uint32_t kExitTile = 4366591;
constexpr uint32_t kTemplateTiles = 111061;
constexpr uint32_t kReviewTiles = 5150744;
constexpr uint32_t kGuideTile = 8388736;

kit::TileSpec tile(bool large, std::optional<int> group, const char* caption, std::function<void()> action,
                   uint32_t pane, const char* image, const char* captionAt, int imageSize,
                   const char* subText = "") {
  kit::TileSpec spec;
  spec.large = large;
  spec.group = group;
  spec.caption = caption;
  spec.action = std::move(action);
  spec.textColour = kTileText;
  spec.paneColour = pane;
  spec.imageFile = image;
  spec.captionAlign = captionAt;
  spec.imageAlign = "BOTTOMLEFT";
  spec.imageWidth = spec.imageHeight = imageSize;
  spec.subText = subText;
  if (*subText) spec.subTextAlign = "MIDDLERIGHT";
  return spec;
}

}  // namespace

TilePanel::TilePanel(kit::Window* window) : kit::MetroPanel(window, kPanelTitle, kPanelTextColour, kPanelPaneColour) {}

TilePanel::~TilePanel() = default;

void TilePanel::addCompanyLabel(const CompanyLabel& label) {
  for (auto& earlier : labels_)
    if (earlier) earlier->hide();
  kit::SaySpec spec;
  spec.text = label.text;
  spec.rect = QRect(label.left, label.top, label.width, label.height);
  spec.font = kit::makeFont(label.fontFace, label.fontHeight, label.bold);
  spec.textColour = static_cast<uint32_t>(label.textColour);
  spec.backColour = static_cast<uint32_t>(label.backgroundColour);
  spec.transparent = label.transparent;
  spec.alignment = (label.leftAligned ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
  spec.border = label.border;
  labels_.emplace_back(new kit::Say(this, spec));
}

std::vector<kit::Say*> TilePanel::companyLabels() const {
  std::vector<kit::Say*> out;
  for (const auto& label : labels_)
    if (label) out.push_back(label);
  return out;
}

TilePanel* BUILDMETROPANEL(kit::Window* window) {
  auto* panel = new TilePanel(window);
  window->setClient(panel);
  panel->designMode = false;
  panel->settings().top = 250;
  panel->settings().margin = 100;
  panel->settings().tileSize = 110;
  panel->settings().sliderTop = 170;
  QPointer<TilePanel> target(panel);
  window->bMouseWheel = [target](int keys, int delta, int x, int y) {
    if (target) target->MouseWheel(keys, delta, x, y);
  };

  // The current company's name, three blanks after it.
  CompanyLabel label;
  label.text = programVariables().NOMCIA + "   ";
  panel->addCompanyLabel(label);

  QPointer<kit::Window> main(window);
  panel->addButton(tile(true, std::nullopt, "Empresa", [target] { if (target) SELCOMPANY(target); },
                        kCompanyTile, "users.png", "BOTTOMRIGHT", 0));
  panel->addButton(tile(false, std::nullopt, "WEB", [] { desktop().open(kVendorWebAddress); }, kWebAndImportTiles,
                        "Internet.bmp", "TOPRIGHT", 48));
  panel->addButton(tile(false, std::nullopt, "Salir", [main] { if (main) main->End(); }, kExitTile, "cerrar.png",
                        "TOPRIGHT", 48));
  panel->addButton(tile(true, 2, "Compras", [] { EXCEL_COMPRA(); }, kTemplateTiles, "book.png", "TOPRIGHT", 48,
                        "en Excel"));
  panel->addButton(tile(true, 2, "Agregar", [] { I_COMPRA(); }, kWebAndImportTiles, "Copy.png", "TOPRIGHT", 48,
                        "Compras; de Excel"));
  panel->addButton(tile(true, 2, "Compras", [] { COMPRA33(); }, kReviewTiles, "revisar.png", "TOPRIGHT", 48,
                        "Revisar; desde Varnelo"));
  panel->addButton(tile(true, 3, "Ventas", [] { EXCEL_VENTA(); }, kTemplateTiles, "book.png", "TOPRIGHT", 48,
                        "en Excel"));
  panel->addButton(tile(true, 3, "Agregar", [] { I_VENTA(); }, kWebAndImportTiles, "Copy.png", "TOPRIGHT", 48,
                        "Ventas; de Excel"));
  panel->addButton(tile(true, 3, "Ventas", [] { VENTA33(); }, kReviewTiles, "revisar.png", "TOPRIGHT", 48,
                        "Revisar; desde Varnelo"));
  panel->addButton(tile(true, 4, "Guia de Uso", [] { desktop().open(resolveFile(joinPath(currentFolder(), kUserGuide))); }, kGuideTile, "files.bmp",
                        "TOPRIGHT", 48));
  panel->Show();
  return panel;
}

}  // namespace rukal
