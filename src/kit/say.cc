#include "kit/say.h"

#include <QPalette>

#include "kit/colour.h"
#include "kit/qt_text.h"

namespace rukal::kit {

Say::Say(QWidget* parent, const SaySpec& spec) : QLabel(parent), spec_(spec) {
  setTextFormat(Qt::PlainText);  // the text as it stands, never read as markup
  setText(toQt(spec_.text));
  setFont(spec_.font);
  setAlignment(spec_.alignment);
  setWordWrap(false);
  setFrameShape(spec_.border ? QFrame::Box : QFrame::NoFrame);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, fromColorRef(spec_.textColour));
  colours.setColor(QPalette::Window, fromColorRef(spec_.backColour));
  setPalette(colours);
  setAutoFillBackground(!spec_.transparent);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // a press on it reaches the parent
  setGeometry(spec_.rect);
  show();
}

Say::~Say() = default;

}  // namespace rukal::kit
