// Fixture of the control tests: the rendering fixture's screen with the
// framework's image package on the board's image-package service, the
// screen scales at 1, and a callback that records every event a control
// raises. Controls are made under the root and dropped by the creator, so
// that the element tree holds them, as the widget factory leaves them.
#pragma once

#include <string>
#include <vector>

#include "gui/controls/Control.h"
#include "gui/resource/ImageCache.h"
#include "gui/text/Label.h"
#include "sim/board/ImagePackageService.h"
#include "tests/gui/PropertyList.h"
#include "tests/gui/RenderFixture.h"

namespace guitest {

/// One call of the recording callback.
struct RaisedEvent {
  UINT32 Code;
  VOID *Data;
};

class ControlTest : public RenderTest {
protected:
  void SetUp() override {
    RenderTest::SetUp();
    gScaleX = 1.0f;
    gScaleY = 1.0f;
    ASSERT_EQ(sim::InstallImagePackageService(), EFI_SUCCESS);
    sim::AddImagePackage(gVelkImagePackageGuid, sim::GeneratedImage);
    Raised().clear();
  }

  void TearDown() override {
    Compositor->root = nullptr;
    Root->Release();
    Root = PoolNew<CElement>();
    ImageCacheFree();
    RenderTest::TearDown();
  }

  /// A drawing pass; with Ms, the virtual clock moves on and the animations step.
  void Pass() { RenderTest::Pass(); }
  void Pass(UINT64 Ms) { GuiTest::Pass(Ms); }

  /// A control of type T under Parent (the root by default) with the creator's reference dropped.
  template <typename T> T *Make(CElement *Parent = nullptr) {
    T *Control = PoolNew<T>(Parent != nullptr ? Parent : Root);
    EXPECT_NE(Control, nullptr);
    Control->Release();
    return Control;
  }

  /// Binds Control to the recording callback with a real context.
  static void Bind(CControl *Control) {
    Control->SetCallback(Record);
    Control->SetContext(reinterpret_cast<VOID *>(0x1234));
  }

  static std::vector<RaisedEvent> &Raised() {
    static std::vector<RaisedEvent> Events;
    return Events;
  }

  static std::vector<UINT32> Codes() {
    std::vector<UINT32> Result;
    for (const RaisedEvent &Event : Raised()) {
      Result.push_back(Event.Code);
    }
    return Result;
  }

  /// The (0x00RRGGBB) pixel of an element's image at (X, Y); 0 without one.
  static UINT32 ImagePixel(const CElement *Element, INT32 X = 0, INT32 Y = 0) {
    const SkBitmap *Image = Element->GetImage();
    return Image != nullptr ? *Image->getAddr32(X, Y) & 0x00FFFFFFu : 0;
  }

  /// The pixel the default generator draws for image Id.
  static UINT32 GeneratedPixel(UINT16 Id) { return ((UINT32)(Id & 0xFF) << 16) | (Id & 0xFF00); }

private:
  static VOID Record(VOID *Context, CONTROL_EVENT_RECORD *Event, VOID *Data) {
    (void)Context;
    Raised().push_back({Event->Code, Data});
  }
};

/// The text a label shows; "(none)" without one.
inline std::u16string LabelText(const CLabel *Label) {
  return Label != nullptr && Label->text != nullptr ? std::u16string(Label->text) : u"(none)";
}

/// A widget that records the element events sent to it (a container stand-in).
class CEventSink : public CWidget {
public:
  ORN_GUI_POOL_DELETE
  void OnEvent(UINT32 Code) override { Codes.push_back(Code); }
  std::vector<UINT32> Codes;
};

} // namespace guitest
