// A text label (TSay): one line of text at a pixel rectangle of its parent, in a font
// and a text colour, drawn transparently over the parent's own background or on a
// background colour of its own.
#pragma once

#include <QFont>
#include <QLabel>
#include <QRect>
#include <cstdint>
#include <string>

namespace rukal::kit {

struct SaySpec {
  std::string text;  // code page 437
  QRect rect;        // in the parent's pixels
  QFont font;
  uint32_t textColour = 0;
  uint32_t backColour = 16777215;  // never seen when transparent
  bool transparent = true;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  bool border = false;
};

class Say : public QLabel {
  Q_OBJECT

 public:
  // Made and shown on the parent; the text stays what it was made with.
  Say(QWidget* parent, const SaySpec& spec);
  ~Say() override;

  // What the label was made with.
  const SaySpec& spec() const { return spec_; }

 private:
  SaySpec spec_;
};

}  // namespace rukal::kit
