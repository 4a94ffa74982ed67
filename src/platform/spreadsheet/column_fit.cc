#include "platform/spreadsheet/column_fit.h"

#include <cmath>

namespace rukal {
namespace {

// Advance widths in pixels of Calibri 11 at 96 dpi for the printable ASCII
// characters from the blank (0x20) to the tilde (0x7E).
constexpr unsigned char kAdvance[95] = {
    3, 3, 5, 7, 7, 10, 10, 3, 4, 4, 7, 7, 3, 4, 3, 5,   // space ! " # $ % & ' ( ) * + , - . /
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 3, 3, 7, 7, 7, 6,     // 0-9 : ; < = > ?
    12, 8, 8, 7, 8, 7, 6, 9, 8, 3, 4, 7, 6, 11, 9, 9,   // @ A-O
    7, 9, 8, 6, 7, 9, 8, 12, 7, 7, 7, 4, 5, 4, 7, 7,    // P-Z [ \ ] ^ _
    4, 7, 7, 6, 7, 7, 4, 7, 7, 3, 3, 6, 3, 11, 7, 7,    // ` a-o
    7, 7, 5, 5, 4, 7, 6, 10, 6, 6, 5, 4, 3, 4, 7,       // p-z { | } ~
};

// A fitted column leaves 2 pixels of room beside its widest text. The 5 pixels of
// a cell's own padding are outside the width the application reports; the file
// stores them on top (the writer adds them).
constexpr int kRoom = 2;
constexpr int kDigitPixels = 7;

}  // namespace

int textPixels(std::string_view cp437) {
  int pixels = 0;
  for (unsigned char c : cp437) {
    if (c >= 0x20 && c <= 0x7E) pixels += kAdvance[c - 0x20];
    else if (c >= 0x80) pixels += 7;  // accented letters and signs: about a letter's width
  }
  return pixels;
}

double widthForPixels(int pixels) {
  if (pixels <= 0) return 0;
  double width = static_cast<double>(pixels + kRoom) / kDigitPixels;
  return std::ceil(width * 256.0) / 256.0;
}

}  // namespace rukal
