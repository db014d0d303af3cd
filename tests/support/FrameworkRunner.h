// The framework test runner: the widget framework's application loop on the
// hosted core, with the hosted consoles (keyboard with the key-code
// protocol, the firmware pointer, the memory Graphics Output). It plays a
// key and pointer script in the orn-board syntax (docs/key-scripts.md) into
// those devices, runs main-loop passes on the virtual clock until the script
// has played out, and screenshots the memory frame buffer.
//
// Until the screen compositor is in, StandInPainter is what paints: on the
// paint event it fills every visible element of a tree with its background
// colour, straight into the Graphics Output.
#pragma once

#include <string>

#include "gui/app/Application.h"
#include "gui/core/Element.h"
#include "gui/input/PointerFilter.h"
#include "sim/console/Console.h"
#include "sim/core/SimCore.h"
#include "sim/gop/Gop.h"

namespace support {

/// Paints a tree's visible elements as filled rectangles of their background colour.
class StandInPainter : public CEventHandler {
public:
  explicit StandInPainter(CElement *Root) : mRoot(Root) {}
  void OnEvent(INT32 Kind, INT32) override {
    if (Kind == GUI_EVENT_PAINT) {
      Paint(mRoot);
      ++Paints;
    }
  }
  void Paint(CElement *Element) {
    if (Element == nullptr || !Element->GetVisible()) {
      return;
    }
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = sim::GopProtocol();
    UINT32 Colour = Element->GetBackgroundColour();
    INT32 X = Element->GetScreenX();
    INT32 Y = Element->GetScreenY();
    INT32 W = Element->GetWidth();
    INT32 H = Element->GetHeight();
    if (Gop != nullptr && X >= 0 && Y >= 0 && W > 0 && H > 0 &&
        (UINT32)(X + W) <= Gop->Mode->Info->HorizontalResolution &&
        (UINT32)(Y + H) <= Gop->Mode->Info->VerticalResolution) {
      EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = {(UINT8)Colour, (UINT8)(Colour >> 8),
                                             (UINT8)(Colour >> 16), 0};
      Gop->Blt(Gop, &Pixel, EfiBltVideoFill, 0, 0, (UINTN)X, (UINTN)Y, (UINTN)W, (UINTN)H, 0);
    }
    for (CElement *Child = Element->GetFirstChild(); Child != nullptr;
         Child = Child->GetNextSibling()) {
      Paint(Child);
    }
  }
  int Paints = 0;

private:
  CElement *mRoot;
};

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
