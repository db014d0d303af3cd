// The hosted board the framework benchmarks run on: the core, the hardware
// model (its time-stamp counter follows the virtual clock), the consoles
// without a pointer on one Graphics Output mode, and the application's key
// seam; and the tear-down that gives all of it back, a tree included.
#pragma once

#include "gui/app/AppServices.h"
#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/input/PointerRouter.h"
#include "gui/port/Clock.h"
#include "gui/render/Compositor.h"
#include "gui/render/FrameBuffer.h"
#include "platform/Hardware.h"
#include "platform/UefiLib.h"
#include "sim/board/Board.h"
#include "sim/console/Console.h"
#include "sim/core/SimCore.h"

namespace benchgui {

/// Every element of the tree rendered and composited again on the next pass.
inline void InvalidateAll(CElement *Element) {
  Element->Invalidate();
  for (CElement *Child = Element->GetFirstChild(); Child != nullptr;
       Child = Child->GetNextSibling()) {
    InvalidateAll(Child);
  }
}

/// The hosted board with a Width x Height screen; MapKey turns key records into UI keys.
inline void StartHostedScreen(UINT32 Width, UINT32 Height,
                              UINT32(EFIAPI *MapKey)(IN KEY_RECORD *Key)) {
  sim::CoreInit(sim::CoreOptions());
  PlatformLibInit(nullptr, sim::SystemTable());
  HardwareAccessReset();
  sim::InstallHardwareModel();
  TscTicksPerSecond();
  sim::ConsoleOptions Consoles;
  Consoles.Pointer = false;
  Consoles.Gop.Modes = {{Width, Height}};
  Consoles.Gop.StartMode = 0;
  sim::InstallConsoles(Consoles);
  static GUI_APP_SERVICES Services = {};
  Services.MapKey = MapKey;
  GuiSetAppServices(&Services);
}

/// Drops the focus chains, the router's and compositor's hold on Root, Root itself and the board.
inline void StopHostedScreen(CElement *Root) {
  CApplication *App = CApplication::GetInstance();
  CPointerRouter *Router = CPointerRouter::GetInstance();
  App->quit = TRUE;
  App->ClearFocusChains();
  Router->ReleaseRootStack();
  Router->root = nullptr;
  CScreenCompositor::GetInstance()->root = nullptr;
  Root->Release();
  CScreenCompositor::Shutdown();
  CFrameBuffer::Shutdown();
  GuiSetAppServices(nullptr);
  sim::ShutdownConsoles();
  HardwareAccessReset();
  PlatformLibDone();
  sim::CoreShutdown();
}

} // namespace benchgui
