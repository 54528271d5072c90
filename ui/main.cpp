#include "ui/framework/framework.h"

// The command line is not read: the dialog always starts empty.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
  return AfxWinMain(instance, previous, commandLine, show);
}
