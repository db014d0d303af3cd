// The board's POST-services client against the real setup driver, in
// process: the driver starts as the runner starts it, the handshake runs,
// and at its before-timeout milestone the client prints POST messages and
// opens each post-manager dialog; a key script answers the dialogs. Each
// dialog is checked on the console's cell grid while it is up, and its
// result in the client's log.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/DriverEntry.h"
#include "engine/ui/TextScreen.h"
#include "platform/uefi/Protocol/FirmwareVolume2.h"
#include "platform/uefi/Protocol/LoadedImage.h"
#include "platform/uefi/Protocol/PostManager.h"
#include "sim/board/Board.h"
#include "sim/board/PlatformSetup.h"
#include "sim/board/PostClient.h"
#include "sim/console/Console.h"
#include "sim/hii/Hii.h"
#include "sim/runtime/SimRuntime.h"
#include "tests/support/UefiFixture.h"

namespace {

// One request and what it must show and return.
struct DIALOG_CASE {
  const char *Request;
  const char *Marker;              // a text only this dialog shows
  std::vector<const char *> Shows; // more texts on the screen while it is up
  const char *Keys;                // the script's answer once Marker is up
  const char *Result;              // the client's log line
};

const std::vector<DIALOG_CASE> kDialogs = {
    {"message-box 1 | Client Notice | The fan is slow",
     "The fan is slow",
     {"Client Notice", "Ok"},
     "key Enter",
     "ShowMessageBox kind 1 -> Success button 0"},
    {"message-box 3 | Client Question | Keep the new CPU",
     "Keep the new CPU",
     {"Yes", "No"},
     "keys Right Enter",
     "ShowMessageBox kind 3 -> Success button 1"},
    {"message-box-ex 4 | Client Choice | Pick a button | status line | 56, 57, 58",
     "Pick a button",
     {"Client Choice", "Ok", "Yes"},
     "keys Right Right Enter",
     "ShowMessageBoxEx -> Success button 2 key none"},
    {"message-box-ex 0 | Client Keys | Press F1 or F2 | | | F1, F2",
     "Press F1 or F2",
     {"Client Keys"},
     "keys x F2",
     "ShowMessageBoxEx -> Success button 255 key 0x000C/0x0000"},
    {"progress-box Client Progress | Flashing the EC | 40 100",
     "Flashing the EC",
     {"Client Progress"},
     "key x",
     "ShowProgressBox close -> Success"},
    {"info-box 2 | Client Info | Restored settings: all of them were read back from the copy in "
     "flash",
     "Restored settings",
     {"Client Info", "copy in flash"},
     "",
     "ShowInfoBox 2s -> Success"},
    {"menu 1 | Client Menu | Choose a boot device | First disk | ~Greyed disk | Third disk",
     "Choose a boot device",
     {"Client Menu", "First disk", "Greyed disk", "Third disk"},
     "wait 3s\nkeys Down Enter",
     "ShowMenu -> Success selection 2"},
    {"text-box Client Form | PIN:4:1 | Name:6:2",
     "Client Form",
     {"PIN", "Name"},
     "type 1a2\nkey Enter\ntype ab3c\nkey Enter",
     "ShowTextBox -> Success \"12\" \"abc\""},
};

class PostClientRun : public sim::SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    // The driver keeps its state for the life of the boot.
    CheckBalance = false;
    ASSERT_EQ(sim::RuntimeInit(), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallHii(), EFI_SUCCESS);
    ASSERT_EQ(sim::SetUpDefaultBoard(sim::BoardOptions()), EFI_SUCCESS);
    ASSERT_EQ(sim::InstallConsoles(), EFI_SUCCESS);
    InstallDriverImage();
    // The handshake's wait is a busy loop: every service call costs time,
    // as the runner makes it; and the dialogs are watched while they are up.
    CpuHook = sim::AddPollHook([] { sim::Step(1000); });
    WatchHook = sim::AddPollHook([this] { Watch(); });
    sim::SetTimeLimit(600ULL * 10000000ULL);
  }

  void TearDown() override {
    sim::RemovePollHook(WatchHook);
    sim::RemovePollHook(CpuHook);
    sim::ClearInputScript();
    sim::ShutdownConsoles();
    sim::RuntimeShutdown();
    SimTest::TearDown();
  }

  void InstallDriverImage() {
    FilePath = sim::MakeDevicePath({sim::FwFileNode(sim::kDriverFileGuid)});
    Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    Loaded.SystemTable = St;
    Loaded.DeviceHandle = sim::BoardFirmwareVolumeHandle();
    Loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath.data());
    ASSERT_EQ(Bs->InstallProtocolInterface(&Image, &gEfiLoadedImageProtocolGuid,
                                           EFI_NATIVE_INTERFACE, &Loaded),
              EFI_SUCCESS);
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
    ASSERT_EQ(Bs->HandleProtocol(Loaded.DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid,
                                 reinterpret_cast<VOID **>(&Fv)),
              EFI_SUCCESS);
    std::vector<uint8_t> List;
    ASSERT_TRUE(sim::ReadFileHiiPackageList(Fv, sim::kDriverFileGuid, &List));
    ASSERT_EQ(sim::InstallPackageListOnImage(Image, List), EFI_SUCCESS);
  }

  /// Keeps every distinct screen shown while a marker is up.
  void Watch() {
    size_t Calls = sim::TextLog().size();
    if (Calls == LastCalls) {
      return;
    }
    LastCalls = Calls;
    std::string Screen = sim::TextScreenString();
    for (const std::string &Marker : Markers) {
      if (Screen.find(Marker) != std::string::npos) {
        std::vector<std::string> &Seen = Screens[Marker];
        if (Seen.empty() || Seen.back() != Screen) {
          Seen.push_back(Screen);
        }
      }
    }
  }

  /// The driver's entry, the client, then the boot manager's hand-over to
  /// the handshake, which ends with the boot of the first option.
  sim::BootEnded Boot(const std::string &Requests, const std::string &Keys) {
    std::string Error;
    EXPECT_TRUE(sim::LoadInputScript(Keys, &Error)) << Error;
    EXPECT_EQ(sim::InstallPostClientText(Requests), EFI_SUCCESS);
    EXPECT_EQ(OrnDriverEntry(Image, St), EFI_SUCCESS);
    ORN_POST_MANAGER_PROTOCOL *Pm = nullptr;
    EXPECT_EQ(
        Bs->LocateProtocol(&gOrnPostManagerProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Pm)),
        EFI_SUCCESS);
    if (Pm == nullptr) {
      return sim::BootEnded{sim::BootEnded::Halted, "no post manager"};
    }
    try {
      EFI_STATUS Status = Pm->RunBootFlow();
      return sim::BootEnded{sim::BootEnded::Halted, "returned " + sim::StatusText(Status)};
    } catch (const sim::BootEnded &Ended) {
      return Ended;
    }
  }

  /// The client's log lines, without the category.
  static std::vector<std::string> ClientLines() {
    std::vector<std::string> Lines;
    for (const std::string &Line : sim::LogLines()) {
      if (Line.rfind("post-client: ", 0) == 0) {
        Lines.push_back(Line.substr(13));
      }
    }
    return Lines;
  }

  static std::string Joined(const std::vector<std::string> &Lines) {
    std::string Text;
    for (const std::string &Line : Lines) {
      Text += Line + "\n";
    }
    return Text;
  }

  EFI_HANDLE Image = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Loaded = {};
  std::vector<uint8_t> FilePath;
  int CpuHook = 0;
  int WatchHook = 0;
  size_t LastCalls = 0;
  std::vector<std::string> Markers;
  std::map<std::string, std::vector<std::string>> Screens;
};

TEST_F(PostClientRun, EachDialogIsShownAndReturnsTheScriptedAnswer) {
  std::string Requests;
  std::string Keys;
  for (const DIALOG_CASE &Case : kDialogs) {
    Requests += std::string(Case.Request) + "\n";
    Keys += std::string("wait-text ") + Case.Marker + "\n" + Case.Keys + "\n";
    Markers.push_back(Case.Marker);
  }
  sim::BootEnded Ended = Boot(Requests, Keys);
  EXPECT_EQ(Ended.What, sim::BootEnded::Booted) << Ended.Detail << "\n" << Joined(ClientLines());

  std::vector<std::string> Lines = ClientLines();
  std::string Log = Joined(Lines);
  EXPECT_NE(Log.find("post manager found"), std::string::npos) << Log;
  EXPECT_NE(Log.find("requests done"), std::string::npos) << Log;
  size_t At = 0;
  for (const DIALOG_CASE &Case : kDialogs) {
    SCOPED_TRACE(Case.Request);
    size_t Found = Log.find(std::string(Case.Result) + "\n", At);
    EXPECT_NE(Found, std::string::npos) << "in order, after offset " << At << ":\n" << Log;
    At = Found == std::string::npos ? At : Found;
    const std::vector<std::string> &Seen = Screens[Case.Marker];
    ASSERT_FALSE(Seen.empty()) << "never on the screen";
    for (const char *Text : Case.Shows) {
      EXPECT_NE(Seen.back().find(Text), std::string::npos) << Text << " in\n" << Seen.back();
    }
  }

  // The progress box reports the key typed while it ran, and shows the
  // bar part-way before it shows it full.
  EXPECT_NE(Log.find("% -> Success key 0x0000/0x0078"), std::string::npos) << Log;
  EXPECT_GE(Screens["Flashing the EC"].size(), 2u);

  // The information box goes once its two seconds are over: the menu opens
  // beside it and, three seconds later, stands alone.
  const std::vector<std::string> &Menu = Screens["Choose a boot device"];
  ASSERT_FALSE(Menu.empty());
  EXPECT_NE(Menu.front().find("Restore"), std::string::npos) << Menu.front();
  EXPECT_EQ(Menu.back().find("Restore"), std::string::npos) << Menu.back();
  // Every dialog has taken itself down again.
  EXPECT_FALSE(sim::TextScreenContains("Client Form"));
}

TEST_F(PostClientRun, PostMessagesGoIntoThePostWindowWithTheirColours) {
  // What the window holds when the client's last print has returned.
  std::vector<std::string> WindowRows;
  uint8_t YellowAttribute = 0;
  int Sink = sim::AddLogSink([&](const std::string &Category, const std::string &Line) {
    if (Category != "post-client" || Line != "PrintMessage -> Success") {
      return;
    }
    WindowRows.clear();
    for (uint64_t Row = gPostWindowTop; Row < gPostWindowBottom; Row++) {
      std::string Text = sim::TextRowString((uint32_t)Row);
      WindowRows.push_back(Text.substr(0, Text.find_last_not_of(' ') + 1));
      size_t Column = Text.find("Fan warning");
      if (Column != std::string::npos) {
        YellowAttribute = sim::TextCellAt((uint32_t)Column, (uint32_t)Row).Attribute;
      }
    }
  });
  sim::BootEnded Ended = Boot("print \\e[1;33;40mFan warning\\nsecond line\n"
                              "print Third message\n",
                              "");
  sim::RemoveLogSink(Sink);
  EXPECT_EQ(Ended.What, sim::BootEnded::Booted) << Ended.Detail;
  std::string Window = Joined(WindowRows);
  size_t First = Window.find("Fan warning\nsecond line\n");
  ASSERT_NE(First, std::string::npos) << Window;
  EXPECT_NE(Window.find("Third message\n", First), std::string::npos) << Window;
  EXPECT_EQ(Window.find("\x1b"), std::string::npos) << "the escape is not printed";
  EXPECT_EQ(YellowAttribute, 0x0E) << "bright yellow on black";
}

TEST_F(PostClientRun, AMalformedRequestFileArmsNothing) {
  for (const char *Bad :
       {"message-box 1 | only a title", "menu x | T | H | A", "dance now",
        "text-box T | PIN:0x100:1", "message-box-ex 0 | T | M | | | NoSuchKey", "link-page now"}) {
    SCOPED_TRACE(Bad);
    size_t Events = sim::OpenEvents();
    EXPECT_EQ(sim::InstallPostClientText(std::string("print fine\n") + Bad + "\n"),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(sim::OpenEvents(), Events);
    EXPECT_NE(sim::LogLines().back().find("post-client: line 2: "), std::string::npos)
        << sim::LogLines().back();
  }
  EXPECT_EQ(sim::InstallPostClient("/nonexistent/post-client.txt"), EFI_NOT_FOUND);
}

} // namespace
