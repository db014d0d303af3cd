// The framework test runner: the widget framework's application loop on the
// hosted core, with the hosted consoles (keyboard with the key-code
// protocol, the firmware pointer, the memory Graphics Output). It plays a
// key and pointer script in the orn-board syntax (docs/key-scripts.md) into
// those devices, runs main-loop passes on the virtual clock until the script
// has played out, and screenshots the memory frame buffer.
// The screen compositor paints the tree the test hands AttachCompositor.
#pragma once

#include <string>

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/input/PointerFilter.h"
#include "gui/render/Compositor.h"
#include "gui/render/FrameBuffer.h"
#include "sim/console/Console.h"
#include "sim/core/SimCore.h"
#include "sim/gop/Gop.h"

namespace support {

/**
  Makes the screen compositor paint Root on the hosted Graphics Output, as
  the driver entry sets it up: the frame buffer on the GOP at its
  resolution, the compositor's root and back buffer, and its layout and
  paint passes on the application's events. CScreenCompositor::Shutdown and
  CFrameBuffer::Shutdown undo it.

  @return false when there is no GOP or no back buffer.
**/
inline bool AttachCompositor(CElement *Root) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = sim::GopProtocol();
  CScreenCompositor *Compositor = CScreenCompositor::GetInstance();
  if (Gop == nullptr || Compositor == nullptr) {
    return false;
  }
  INT32 Width = (INT32)Gop->Mode->Info->HorizontalResolution;
  INT32 Height = (INT32)Gop->Mode->Info->VerticalResolution;
  CFrameBuffer *Frame = CFrameBuffer::GetInstance();
  Frame->gop = Gop;
  Frame->screenWidth = (UINT32)Width;
  Frame->screenHeight = (UINT32)Height;
  Compositor->root = Root;
  Compositor->screenRect = SkRect::MakeWH((SkScalar)Width, (SkScalar)Height);
  if (!Compositor->AllocateBackBuffer(Width, Height)) {
    return false;
  }
  CApplication *App = CApplication::GetInstance();
  Compositor->layoutSlot = App->AddEventHandler(Compositor, GUI_EVENT_LAYOUT, 0);
  Compositor->paintSlot = App->AddEventHandler(Compositor, GUI_EVENT_PAINT, 1);
  Root->Invalidate();
  return true;
}

class FrameworkRunner {
public:
  /// Installs the consoles with graphics and the pointer and gives the
  /// application a pointer filter over the firmware pointer protocol.
  EFI_STATUS Start() {
    sim::ConsoleOptions Options;
    EFI_STATUS Status = sim::InstallConsoles(Options);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    POINTER_DEVICE_PROTOCOL *Device = nullptr;
    Status = sim::SystemTable()->BootServices->LocateProtocol(&gOrnPointerProtocolGuid, nullptr,
                                                              reinterpret_cast<VOID **>(&Device));
    if (EFI_ERROR(Status)) {
      return Status;
    }
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = sim::GopProtocol();
    UINT32 Width = Gop->Mode->Info->HorizontalResolution;
    UINT32 Height = Gop->Mode->Info->VerticalResolution;
    Device->SetBounds(Device, 0, 0, (INT32)Width, (INT32)Height);
    Device->SetMode(Device, ORN_POINTER_MODE_RELATIVE | ORN_POINTER_MODE_ABSOLUTE);
    PointerFilterInit(&Filter, Device, Width, Height);
    CApplication::GetInstance()->pointerDevice = &Filter;
    return EFI_SUCCESS;
  }

  bool Play(const std::string &Script, std::string *Error) {
    return sim::LoadInputScript(Script, Error);
  }
  bool PlayFile(const std::string &Path, std::string *Error) {
    return sim::LoadInputScriptFile(Path, Error);
  }

  /// Main passes PassMs apart on the virtual clock until the script has
  /// played out and its input was taken, or LimitMs passed.
  /// @return true when the script played out.
  bool Run(UINT64 LimitMs = 60000, UINT64 PassMs = 1) {
    CApplication *App = CApplication::GetInstance();
    for (UINT64 Elapsed = 0; Elapsed <= LimitMs; Elapsed += PassMs) {
      App->MainPass();
      if (sim::InputScriptFinished() && sim::PendingKeys() == 0 &&
          sim::PendingPointerReports() == 0) {
        App->MainPass();
        return true;
      }
      sim::Step(PassMs * 10000);
    }
    return false;
  }

  bool Screenshot(const std::string &Path, std::string *Error) {
    return sim::SaveScreenshot(Path, Error);
  }

  /// Takes the consoles away again (before the core goes).
  void Stop() {
    CApplication::GetInstance()->pointerDevice = nullptr;
    sim::ClearInputScript();
    sim::ShutdownConsoles();
  }

  POINTER_FILTER Filter = {};
};

} // namespace support
