// The profile is kept in the process, as a driver's state would be for one
// boot; the callback's save bytes stay this file's (the tool writes them and
// keeps no pointer).
#include "sim/board/OcProfileDriver.h"

#include <fstream>
#include <sstream>

#include "platform/uefi/Protocol/OcProfile.h"
#include "platform/uefi/Protocol/SetupServices.h"
#include "sim/core/SimCore.h"

namespace sim {

namespace {

// Holds one overclocking profile, the bytes a save gets and the answer a load gets, in mProfile,
// and serves it to the setup services' profile page. Loading a description first puts the defaults
// back and then applies its lines in order. When the question changes, the setup services are
// located and given ProfileCallback, which reads mProfile at the time of the call, so an edit made
// through OcProfile() shows in the next save.
OcProfileSettings DefaultProfile() {
  const std::string Text = "ORN-OC-PROFILE 1\nCPU ratio 42\nDRAM 3600\n";
  return OcProfileSettings{std::vector<uint8_t>(Text.begin(), Text.end()), 0};
}

OcProfileSettings mProfile = DefaultProfile();

// A save lends a pointer into mProfile.Bytes, good only until those bytes are next assigned or
// resized. Every other mode is answered as a load, which logs the size and leaves the buffer
// unread.
INTN EFIAPI ProfileCallback(UINTN Mode, UINTN *Size, VOID **Buffer) {
  if (Size == nullptr || Buffer == nullptr) {
    return -4;
  }
  if (Mode == OC_PROFILE_MODE_SAVE) {
    *Buffer = mProfile.Bytes.data();
    *Size = mProfile.Bytes.size();
    Log("oc-profile", "save " + std::to_string(mProfile.Bytes.size()) + " bytes");
    return 0;
  }
  Log("oc-profile",
      "load " + std::to_string(*Size) + " bytes, answer " + std::to_string(mProfile.LoadAnswer));
  return (INTN)mProfile.LoadAnswer;
}

bool ParseHex(const std::string &Text, std::vector<uint8_t> *Bytes) {
  if (Text.size() % 2 != 0) {
    return false;
  }
  // Bytes gather here first, so a bad pair leaves the caller's vector as it was: "4142" gives 0x41
  // 0x42, while "41zz" changes nothing.
  std::vector<uint8_t> Out;
  for (size_t At = 0; At < Text.size(); At += 2) {
    unsigned Value = 0;
    if (std::sscanf(Text.c_str() + At, "%2x", &Value) != 1) {
      return false;
    }
    Out.push_back((uint8_t)Value);
  }
  *Bytes = Out;
  return true;
}

} // namespace

void LoadOcProfileText(const std::string &Text) {
  mProfile = DefaultProfile();
  std::istringstream In(Text);
  std::string Line;
  for (int Number = 1; std::getline(In, Line); Number++) {
    std::istringstream Words(Line);
    std::string Key;
    if (!(Words >> Key) || Key[0] == '#') {
      continue;
    }
    std::string Rest;
    // Only the blanks before the value are skipped; a text value keeps its inner spaces.
    std::getline(Words >> std::ws, Rest);
    std::string Why;
    if (Key == "text") {
      mProfile.Bytes.assign(Rest.begin(), Rest.end());
    } else if (Key == "hex") {
      if (!ParseHex(Rest, &mProfile.Bytes)) {
        Why = "not hexadecimal bytes";
      }
    } else if (Key == "load-answer") {
      try {
        mProfile.LoadAnswer = (intptr_t)std::stoll(Rest);
      } catch (...) {
        // stoll throws for text without a leading number and for one out of range, before the
        // assignment, so the earlier answer stands.
        Why = "not a number";
      }
    } else {
      Why = "unknown key " + Key;
    }
    if (!Why.empty()) {
      Log("oc-profile", "line " + std::to_string(Number) + ": " + Why);
    }
  }
}

void LoadOcProfileFile(const std::string &File) {
  std::ifstream In(File);
  if (!In) {
    // Without this reset, the profile of an earlier load would live on.
    mProfile = DefaultProfile();
    return;
  }
  std::stringstream Text;
  Text << In.rdbuf();
  LoadOcProfileText(Text.str());
}

OcProfileSettings &OcProfile() {
  return mProfile;
}

EFI_STATUS OcProfileQuestion(EFI_BROWSER_ACTION Action, EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // CHANGING is accepted without doing anything, so the page opens on CHANGED alone.
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return Action == EFI_BROWSER_ACTION_CHANGING ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  if (ActionRequest != nullptr) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(
          BootServices()->LocateProtocol(&gVelkSetupServicesProtocolGuid, nullptr, &Interface)) ||
      Interface == nullptr) {
    Log("oc-profile", "no setup services");
    return EFI_SUCCESS;
  }
  auto *Services = static_cast<VELK_SETUP_SERVICES_PROTOCOL *>(Interface);
  EFI_STATUS Status = Services->LaunchOcProfilePage(reinterpret_cast<VOID *>(ProfileCallback));
  Log("oc-profile", "LaunchOcProfilePage returned " + StatusText(Status));
  return EFI_SUCCESS;
}

} // namespace sim
