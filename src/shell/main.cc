// rukal: imports purchase and sales registers from spreadsheet workbooks into the
// company's tables of Varnelo 1415. It takes no command line; it works on the
// company list and files of the current folder.
#include "shell/rukal.h"

int main(int argc, char** argv) { return rukal::runProgram(argc, argv); }
