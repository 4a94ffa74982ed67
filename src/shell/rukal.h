// The program's start-up and whole life (MAIN), and the state of the shell that
// start-up keeps for the run: the main window and the company picker's two fonts.
#pragma once

#include <QFont>
#include <QPointer>
#include <optional>
#include <string>

#include "kit/window.h"

namespace rukal {

// The alert of the start-up exclusive-access test, text and title.
inline constexpr const char* kExclusiveText = "Este APP debe trabajar en forma exclusiva con los datos de la Empresa";
inline constexpr const char* kExclusiveTitle = "Los Usuarios salir de Varnelo...";

// The main window's colours: text black on navy.
inline constexpr uint32_t kMainTextColour = 0;
inline constexpr uint32_t kMainBackColour = 8388608;

struct ShellState {
  // The program's application window; null before step 11 and once destroyed.
  QPointer<kit::Window> mainWindow;
  // "Segoe UI Light", 60 and 30 pixels high, bold; alive from the fonts' creation
  // until the message loop has ended.
  std::optional<QFont> pickerTitleFont;
  std::optional<QFont> pickerListFont;
};

// The shell's state, shared with the company picker.
ShellState& shell();

// MAIN(): the settings, the resource libraries, the program-wide variables, the
// company list open shared as `emp`, the start-up exclusive-access test on the first
// company's chart table (its alert ends the program before any window), the first
// company made current, the picker's fonts, and the maximized main window whose
// message loop runs until the window is destroyed. Returns when the program is to end;
// the program's end work then closes every open table.
void MAIN();

// The executable's main: the kit's application object, its alert box and error
// dialog, MAIN, and the program's end work. Answers the exit code.
int runProgram(int argc, char** argv);

}  // namespace rukal
