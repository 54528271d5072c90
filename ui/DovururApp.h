// The application object: starts the common controls, runs the main dialog
// once, and lets the process end when it closes.
#pragma once

#include "ui/framework/framework.h"

class CDovururApp : public CWinAppEx {
 public:
  // The one object is made before WinMain: nothing in its making may throw.
  CDovururApp() noexcept;
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CDovururApp theApp;
