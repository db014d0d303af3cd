// HII Database protocol: malformed lists refused with nothing registered,
// notifications on new/add/remove (with an export from inside one), list and
// export size probes, driver handles, keyboard layouts, the image's list.
#include <cstring>

#include "platform/uefi/Protocol/HiiPackageList.h"
#include "tests/sim/hii/HiiFixture.h"

namespace sim {
namespace {

// Tests the package list database through its protocol: what it accepts, whom it tells about
// changes, and what it gives back. Watch registers Record as the notification function; Record
// saves each notified package, together with an export made at that moment, in gSeen, where the
// tests compare order, kind and content. Record gets no context pointer, so it works through the
// globals gDb and gSeen, which SetUp sets for each test. The remaining tests read lists, handles
// and layouts back, mostly with a size probe followed by the real call.
constexpr EFI_GUID kGuidPkg = {0x5EC0DA7A, 0x0001, 0x4000, {0x90, 0, 0, 0, 0, 0, 0, 0x11}};
constexpr EFI_GUID kOtherGuid = {0x5EC0DA7A, 0x0002, 0x4000, {0x90, 0, 0, 0, 0, 0, 0, 0x22}};
constexpr EFI_GUID kLayout = {0x4B455942, 0x0001, 0x4000, {0xA0, 0, 0, 0, 0, 0, 0, 0x01}};

/// A forms package of opcodes {op, length} only; Tag tells packages apart.
std::vector<uint8_t> Forms(uint8_t Tag) {
  // The low seven bits of an opcode's second byte are its length, the opcode itself included: 0x83
  // gives 3, which takes in Tag, and 0x02 gives 2. The lengths add up to exactly the 5 bytes of
  // the body.
  return BuildPackage(EFI_HII_PACKAGE_FORMS, {0x0E, 0x83, Tag, 0x29, 0x02});
}

std::vector<uint8_t> Strings(const std::u16string &Text) {
  return BuildStringPackage("en-US", {{1, Text}});
}

/// The packages of an exported (or built) list.
std::vector<std::vector<uint8_t>> Split(const std::vector<uint8_t> &List) {
  std::vector<std::vector<uint8_t>> Out;
  // An EXPECT, since the ASSERT macros can be used only in functions that return void.
  EXPECT_TRUE(SplitPackageList(List.data(), List.size(), &Out));
  return Out;
}

// ---- notification recorder -------------------------------------------------------

struct Seen {
  UINT8 Type;
  EFI_HII_DATABASE_NOTIFY_TYPE Kind;
  EFI_HII_HANDLE Handle;
  // A copy, because a package reported for removal is gone once the database call has finished.
  std::vector<uint8_t> Package;
  std::vector<uint8_t> Export; // the list as an export showed it inside the notification
};
std::vector<Seen> gSeen;
EFI_HII_DATABASE_PROTOCOL *gDb = nullptr;

// Runs inside the database call that caused the notification, so the export also checks that the
// database can be called again from there. If the probe or the export gives an unexpected status,
// Export stays empty and the comparison in the test fails.
EFI_STATUS EFIAPI Record(UINT8 PackageType, CONST EFI_GUID *, CONST EFI_HII_PACKAGE_HEADER *Package,
                         EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  Seen S{PackageType, NotifyType, Handle, {}, {}};
  const uint8_t *P = reinterpret_cast<const uint8_t *>(Package);
  // The length in the package header includes the header, so the saved bytes can be compared with
  // a whole built package.
  S.Package.assign(P, P + HiiPackageLength(P));
  UINTN Size = 0;
  if (gDb->ExportPackageLists(gDb, Handle, &Size, nullptr) == EFI_BUFFER_TOO_SMALL) {
    S.Export.resize(Size);
    if (gDb->ExportPackageLists(gDb, Handle, &Size,
                                (EFI_HII_PACKAGE_LIST_HEADER *)S.Export.data()) != EFI_SUCCESS) {
      S.Export.clear();
    }
  }
  gSeen.push_back(std::move(S));
  return EFI_SUCCESS;
}

class HiiDatabaseTest : public HiiTest {
protected:
  void SetUp() override {
    HiiTest::SetUp();
    gSeen.clear();
    gDb = Db;
  }

  // For tests that need only the status; the new handle is dropped.
  EFI_STATUS NewList(const std::vector<uint8_t> &List, EFI_HANDLE Driver = nullptr) {
    EFI_HII_HANDLE H = nullptr;
    return Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data(), Driver, &H);
  }

  // Registers Record for one package type and one kind; the returned handle is needed to
  // unregister. Guid goes with the GUID type only, as other types refuse one.
  EFI_HANDLE Watch(UINT8 Type, EFI_HII_DATABASE_NOTIFY_TYPE Kind, const EFI_GUID *Guid = nullptr) {
    EFI_HANDLE N = nullptr;
    EXPECT_EQ(Db->RegisterPackageNotify(Db, Type, Guid, Record, Kind, &N), EFI_SUCCESS);
    return N;
  }
};

TEST_F(HiiDatabaseTest, MalformedListsAreRefusedWithNothingRegistered) {
  // Watches all types, so a package taken from a list that is refused later would be recorded.
  Watch(EFI_HII_PACKAGE_TYPE_ALL, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  // The list length follows the 16-byte list GUID, hence offset 16. The list is taken by value, so
  // Good stays intact.
  auto SetLength = [](std::vector<uint8_t> L, uint32_t Length) {
    memcpy(L.data() + 16, &Length, 4);
    return L;
  };
  auto Patch = [](std::vector<uint8_t> L, size_t Offset, std::vector<uint8_t> With) {
    memcpy(L.data() + Offset, With.data(), With.size());
    return L;
  };
  std::vector<uint8_t> Good = BuildPackageList(kListGuidA, {Strings(u"ok"), Forms(1)});
  // The list header is 20 bytes, 16 of GUID and 4 of length; the strings package comes next, then
  // the forms package.
  size_t FormsAt = 20 + Strings(u"ok").size();
  std::vector<uint8_t> Partial = BuildPackageList(kListGuidA, {Strings(u"ok"), Forms(1)});
  Partial.resize(Partial.size() - 4); // drop the end package, then leave 2 stray bytes
  Partial.push_back(0xAA);
  Partial.push_back(0xBB);
  // Makes the length match the bytes, so the only fault left is the 2-byte tail, too short for a
  // 4-byte package header.
  Partial = SetLength(Partial, (uint32_t)Partial.size());

  // Each list breaks one rule. 19 is one less than the 20-byte list header; {0x02, 0x00, 0x00}
  // sets a 24-bit package length of 2, below the 4-byte package header; opcode {0x0E, 0x06, 1}
  // claims 6 bytes where the body has 3. Opcode length 0 has to be refused because a walk that
  // steps by the length would never move on.
  struct Case {
    const char *Fault;
    std::vector<uint8_t> List;
  } Cases[] = {
      {"list-shorter-than-its-header", SetLength(Good, 19)},
      {"package-longer-than-the-list", SetLength(Good, (uint32_t)Good.size() - 5)},
      {"package-length-below-its-header", Patch(Good, FormsAt, {0x02, 0x00, 0x00})},
      {"partial-package-header-at-the-end", Partial},
      {"ifr-opcode-length-zero",
       BuildPackageList(kListGuidA, {Strings(u"ok"), BuildPackage(2, {0x0E, 0x00})})},
      {"ifr-opcode-past-the-package",
       BuildPackageList(kListGuidA, {BuildPackage(2, {0x0E, 0x06, 1})})},
      {"guid-package-shorter-than-its-guid",
       BuildPackageList(kListGuidA, {BuildPackage(1, {1, 2, 3})})},
      {"device-path-without-end-node",
       BuildPackageList(kListGuidA,
                        {BuildPackage(EFI_HII_PACKAGE_DEVICE_PATH, {1, 1, 6, 0, 0, 0})})},
      {"simple-font-glyphs-past-the-package",
       BuildPackageList(kListGuidA, {BuildPackage(EFI_HII_PACKAGE_SIMPLE_FONTS, {2, 0, 0, 0, 0})})},
      {"keyboard-layout-past-the-package",
       BuildPackageList(kListGuidA,
                        {BuildPackage(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, {1, 0, 40, 0})})},
      {"image-offset-past-the-package",
       BuildPackageList(kListGuidA,
                        {BuildPackage(EFI_HII_PACKAGE_IMAGES, {0x40, 0, 0, 0, 0, 0, 0, 0})})},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(NewList(C.List), EFI_INVALID_PARAMETER) << C.Fault;
    EXPECT_TRUE(Lists().empty()) << C.Fault;
  }
  EXPECT_TRUE(gSeen.empty());
  // Succeeds under the list GUID the refused lists used, so they left nothing behind. The two
  // records are the strings and the forms package; the end package is not reported.
  EXPECT_EQ(NewList(Good), EFI_SUCCESS);
  EXPECT_EQ(gSeen.size(), 2u);
  // The same list GUID twice is refused.
  EXPECT_EQ(NewList(BuildPackageList(kListGuidA, {Forms(2)})), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Lists().size(), 1u);

  EFI_HII_HANDLE H = nullptr;
  EXPECT_EQ(Db->NewPackageList(Db, nullptr, nullptr, &H), EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      Db->NewPackageList(Db, (const EFI_HII_PACKAGE_LIST_HEADER *)Good.data(), nullptr, nullptr),
      EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, NotificationsFollowNewUpdateAndRemove) {
  // As the engine does: one registration per kind, for forms packages.
  EFI_HANDLE OnNew = Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  Watch(EFI_HII_PACKAGE_FORMS, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  Watch(EFI_HII_PACKAGE_TYPE_GUID, EFI_HII_DATABASE_NOTIFY_ADD_PACK, &kGuidPkg);

  std::vector<uint8_t> First = BuildPackageList(kListGuidA, {Strings(u"a"), Forms(1)});
  EFI_HII_HANDLE H = Register(First);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].Kind, (UINTN)EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EXPECT_EQ(gSeen[0].Type, EFI_HII_PACKAGE_FORMS);
  EXPECT_EQ(gSeen[0].Handle, H);
  EXPECT_EQ(gSeen[0].Package, Forms(1));
  EXPECT_EQ(gSeen[0].Export, First) << "the list is complete when the notification runs";

  // Forms replaced: the old package is reported (still exported) before it
  // goes, the new one once it is in. The strings package stays.
  gSeen.clear();
  // H picks the list to change; the update's own header carries a different list GUID, and that
  // does not prevent the update.
  std::vector<uint8_t> Update = BuildPackageList(kListGuidB, {Forms(2)});
  ASSERT_EQ(Db->UpdatePackageList(Db, H, (const EFI_HII_PACKAGE_LIST_HEADER *)Update.data()),
            EFI_SUCCESS);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].Kind, (UINTN)EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_EQ(gSeen[0].Package, Forms(1));
  EXPECT_EQ(Split(gSeen[0].Export), (std::vector<std::vector<uint8_t>>{Strings(u"a"), Forms(1)}));
  EXPECT_EQ(gSeen[1].Kind, (UINTN)EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  EXPECT_EQ(gSeen[1].Package, Forms(2));
  EXPECT_EQ(Split(gSeen[1].Export), (std::vector<std::vector<uint8_t>>{Strings(u"a"), Forms(2)}));

  // A strings-only update concerns no forms watcher; a GUID package of
  // another GUID does not reach the GUID watcher, its own GUID does.
  gSeen.clear();
  // The strings package is replaced although nothing is reported, as the text "b" read below
  // shows.
  Update = BuildPackageList(kListGuidB, {Strings(u"b"), BuildGuidPackage(kOtherGuid, {1})});
  ASSERT_EQ(Db->UpdatePackageList(Db, H, (const EFI_HII_PACKAGE_LIST_HEADER *)Update.data()),
            EFI_SUCCESS);
  EXPECT_TRUE(gSeen.empty());
  Update = BuildPackageList(kListGuidB, {BuildGuidPackage(kGuidPkg, {7})});
  ASSERT_EQ(Db->UpdatePackageList(Db, H, (const EFI_HII_PACKAGE_LIST_HEADER *)Update.data()),
            EFI_SUCCESS);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].Type, EFI_HII_PACKAGE_TYPE_GUID);
  std::u16string Text;
  EXPECT_EQ(Get(H, "en-US", 1, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"b");

  // A malformed update changes nothing and tells nobody.
  gSeen.clear();
  std::vector<uint8_t> Before = Export(H);
  // The valid Forms(3) stands before the broken package, so the whole update has to be checked
  // before the first package is replaced.
  Update = BuildPackageList(kListGuidB, {Forms(3), BuildPackage(2, {0x0E, 0x00})});
  EXPECT_EQ(Db->UpdatePackageList(Db, H, (const EFI_HII_PACKAGE_LIST_HEADER *)Update.data()),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Export(H), Before);
  EXPECT_TRUE(gSeen.empty());

  // Removal reports the forms package while it is still there.
  ASSERT_EQ(Db->UnregisterPackageNotify(Db, OnNew), EFI_SUCCESS);
  EXPECT_EQ(Db->UnregisterPackageNotify(Db, OnNew), EFI_NOT_FOUND);
  ASSERT_EQ(Db->RemovePackageList(Db, H), EFI_SUCCESS);
  // One record only: the strings and GUID packages have no removal watcher. The package is
  // Forms(2), from the last forms update that succeeded.
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].Kind, (UINTN)EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  EXPECT_EQ(gSeen[0].Package, Forms(2));
  EXPECT_FALSE(gSeen[0].Export.empty());
  EXPECT_TRUE(Lists().empty());
  EXPECT_EQ(Db->RemovePackageList(Db, H), EFI_NOT_FOUND);
  EXPECT_EQ(Db->UpdatePackageList(Db, H, (const EFI_HII_PACKAGE_LIST_HEADER *)Update.data()),
            EFI_NOT_FOUND);

  // The engine's new registration after the unregister gets nothing.
  gSeen.clear();
  // The ADD_PACK watchers are still registered, so this also shows that packages of a new list are
  // not reported as ADD_PACK.
  Register(BuildPackageList(kListGuidA, {Forms(4)}));
  EXPECT_TRUE(gSeen.empty());
}

// Each call has one bad argument: no GUID for the GUID type, a GUID for another type, no function,
// an unknown kind, no place for the handle. The kinds are the single bits 1, 2, 4 and 8, so 0x10
// is none of them.
TEST_F(HiiDatabaseTest, RegisterNotifyRefusesBadArguments) {
  EFI_HANDLE N = nullptr;
  EXPECT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &N),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, &kGuidPkg, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &N),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, nullptr, nullptr,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &N),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, nullptr, Record, 0x10, &N),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, nullptr, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, ListAndExportWithSizeProbes) {
  std::vector<uint8_t> A = BuildPackageList(kListGuidA, {Forms(1), Strings(u"a")});
  std::vector<uint8_t> B =
      BuildPackageList(kListGuidB, {Strings(u"b"), BuildGuidPackage(kGuidPkg, {9})});
  EFI_HII_HANDLE Ha = Register(A);
  EFI_HII_HANDLE Hb = Register(B);

  struct Case {
    UINT8 Type;
    const EFI_GUID *Guid;
    EFI_STATUS Status;
    std::vector<EFI_HII_HANDLE> Handles;
  } Cases[] = {
      {EFI_HII_PACKAGE_TYPE_ALL, nullptr, EFI_SUCCESS, {Ha, Hb}},
      {EFI_HII_PACKAGE_FORMS, nullptr, EFI_SUCCESS, {Ha}},
      {EFI_HII_PACKAGE_STRINGS, nullptr, EFI_SUCCESS, {Ha, Hb}},
      {EFI_HII_PACKAGE_TYPE_GUID, &kGuidPkg, EFI_SUCCESS, {Hb}},
      {EFI_HII_PACKAGE_TYPE_GUID, &kOtherGuid, EFI_NOT_FOUND, {}},
      {EFI_HII_PACKAGE_FONTS, nullptr, EFI_NOT_FOUND, {}},
      {EFI_HII_PACKAGE_TYPE_GUID, nullptr, EFI_INVALID_PARAMETER, {}},
      {EFI_HII_PACKAGE_FORMS, &kGuidPkg, EFI_INVALID_PARAMETER, {}},
  };
  for (const Case &C : Cases) {
    EFI_HII_HANDLE Buf[4] = {};
    UINTN Size = 0;
    EFI_STATUS Probe = Db->ListPackageLists(Db, C.Type, C.Guid, &Size, nullptr);
    // A type without a match, or a bad GUID argument, is reported by the probe itself, so there is
    // no second call.
    if (C.Status != EFI_SUCCESS) {
      EXPECT_EQ(Probe, C.Status) << (int)C.Type;
      continue;
    }
    ASSERT_EQ(Probe, EFI_BUFFER_TOO_SMALL);
    // Size counts bytes, not handles; the probe's value is then the exact room given to the second
    // call.
    ASSERT_EQ(Size, C.Handles.size() * sizeof(EFI_HII_HANDLE));
    ASSERT_EQ(Db->ListPackageLists(Db, C.Type, C.Guid, &Size, Buf), EFI_SUCCESS);
    EXPECT_EQ(std::vector<EFI_HII_HANDLE>(Buf, Buf + C.Handles.size()), C.Handles);
  }
  UINTN Size = sizeof(EFI_HII_HANDLE); // room for one of two
  EFI_HII_HANDLE One[1];
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, One),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HII_HANDLE));
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, nullptr, One),
            EFI_INVALID_PARAMETER);
  // Size is still two handles from the short-buffer call, and a null buffer is accepted only with
  // Size 0, as in the probes above.
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr),
            EFI_INVALID_PARAMETER);

  // One list, and all of them one after the other.
  EXPECT_EQ(Export(Ha), A);
  std::vector<uint8_t> Both = A;
  Both.insert(Both.end(), B.begin(), B.end());
  // A null handle exports all lists, each with its own header, in the order of registration.
  EXPECT_EQ(Export(nullptr), Both);

  // One byte too few: the call has to report the full size again.
  std::vector<uint8_t> Small(A.size() - 1);
  Size = Small.size();
  EXPECT_EQ(Db->ExportPackageLists(Db, Ha, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)Small.data()),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, A.size());
  EXPECT_EQ(Db->ExportPackageLists(Db, Ha, nullptr, nullptr), EFI_INVALID_PARAMETER);
  Size = 8;
  EXPECT_EQ(Db->ExportPackageLists(Db, Ha, &Size, nullptr), EFI_INVALID_PARAMETER);
  // Size 0 with a null buffer is a valid probe, so the unknown handle is what fails the call.
  Size = 0;
  EXPECT_EQ(Db->ExportPackageLists(Db, reinterpret_cast<EFI_HII_HANDLE>(0x77), &Size, nullptr),
            EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, DriverHandleAndItsDevicePath) {
  std::vector<uint8_t> Path = MakeDevicePath({VendorNode(kOtherGuid)});
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Driver, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                         Path.data()),
            EFI_SUCCESS);
  EFI_HII_HANDLE H = Register(BuildPackageList(kListGuidA, {Forms(1)}), Driver);
  EFI_HII_HANDLE Plain = Register(BuildPackageList(kListGuidB, {Forms(2)}));

  EFI_HANDLE Got = nullptr;
  ASSERT_EQ(Db->GetPackageListHandle(Db, H, &Got), EFI_SUCCESS);
  EXPECT_EQ(Got, Driver);
  EXPECT_EQ(Db->GetPackageListHandle(Db, Plain, &Got), EFI_NOT_FOUND);
  EXPECT_EQ(Db->GetPackageListHandle(Db, H, nullptr), EFI_INVALID_PARAMETER);

  // The export carries the driver's device path for configuration routing.
  std::vector<uint8_t> PathPackage = BuildPackage(EFI_HII_PACKAGE_DEVICE_PATH, Path);
  // The registered list held only Forms(1); the database adds the path package from the driver's
  // handle. The lookup by type below therefore finds one list, as Plain has no driver.
  EXPECT_EQ(Split(Export(H)), (std::vector<std::vector<uint8_t>>{Forms(1), PathPackage}));
  UINTN Size = 0;
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(EFI_HII_HANDLE));
}

TEST_F(HiiDatabaseTest, KeyboardLayouts) {
  UINT16 Length = 0;
  EXPECT_EQ(Db->FindKeyboardLayouts(Db, &Length, nullptr), EFI_NOT_FOUND);
  // One layout with one descriptor.
  std::vector<uint8_t> Layout(sizeof(EFI_HII_KEYBOARD_LAYOUT) + sizeof(EFI_KEY_DESCRIPTOR));
  uint16_t LayoutLength = (uint16_t)Layout.size();
  memcpy(Layout.data(), &LayoutLength, 2);
  memcpy(Layout.data() + 2, &kLayout, sizeof(kLayout));
  Layout[offsetof(EFI_HII_KEYBOARD_LAYOUT, DescriptorCount)] = 1;
  // The layout starts with its own 16-bit length and its GUID; offset 4 in the descriptor is the
  // character, after the 4-byte Key.
  Layout[sizeof(EFI_HII_KEYBOARD_LAYOUT) + 4] = 'a';
  // A 16-bit count of layouts, low byte first, stands before the first layout.
  std::vector<uint8_t> Body = {1, 0};
  Body.insert(Body.end(), Layout.begin(), Layout.end());
  Register(BuildPackageList(kListGuidA, {BuildPackage(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, Body)}));

  ASSERT_EQ(Db->FindKeyboardLayouts(Db, &Length, nullptr), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(Length, sizeof(EFI_GUID));
  EFI_GUID Guid;
  ASSERT_EQ(Db->FindKeyboardLayouts(Db, &Length, &Guid), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(&Guid, &kLayout));

  Length = 0;
  EXPECT_EQ(Db->GetKeyboardLayout(Db, nullptr, &Length, nullptr), EFI_NOT_FOUND); // none current
  EXPECT_EQ(Db->SetKeyboardLayout(Db, &kOtherGuid), EFI_NOT_FOUND);
  // A null GUID in GetKeyboardLayout means the current layout, so the probe below finds one only
  // after this call.
  ASSERT_EQ(Db->SetKeyboardLayout(Db, &kLayout), EFI_SUCCESS);
  Length = 0;
  ASSERT_EQ(Db->GetKeyboardLayout(Db, nullptr, &Length, nullptr), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(Length, Layout.size());
  std::vector<uint8_t> Got(Length);
  // Asks by GUID this time, which must give as many bytes as the probe of the current layout
  // announced.
  ASSERT_EQ(Db->GetKeyboardLayout(Db, &kLayout, &Length, (EFI_HII_KEYBOARD_LAYOUT *)Got.data()),
            EFI_SUCCESS);
  EXPECT_EQ(Got, Layout);
}

TEST_F(HiiDatabaseTest, PackageListOnTheImageHandle) {
  std::vector<uint8_t> List = BuildPackageList(kListGuidA, {Strings(u"mine")});
  std::vector<uint8_t> ImagePath = DevicePathEnd();
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Image, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                         ImagePath.data()),
            EFI_SUCCESS);
  std::vector<uint8_t> Short = List;
  Short.resize(List.size() - 1); // the header says more than there is
  EXPECT_EQ(InstallPackageListOnImage(Image, Short), EFI_INVALID_PARAMETER);
  EXPECT_EQ(InstallPackageListOnImage(Image, {1, 2, 3}), EFI_INVALID_PARAMETER);
  ASSERT_EQ(InstallPackageListOnImage(Image, List), EFI_SUCCESS);

  // As the driver does at entry: open the interface, register it.
  EFI_HII_PACKAGE_LIST_PROTOCOL Header = nullptr;
  // The interface pointer is itself the list header, with no structure around it, so it goes
  // straight into NewPackageList.
  ASSERT_EQ(Bs->OpenProtocol(Image, &gEfiHiiPackageListProtocolGuid, (VOID **)&Header, Image,
                             nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  EFI_HII_HANDLE H = nullptr;
  ASSERT_EQ(Db->NewPackageList(Db, Header, nullptr, &H), EFI_SUCCESS);
  std::u16string Text;
  EXPECT_EQ(Get(H, "en-US", 1, &Text), EFI_SUCCESS);
  EXPECT_EQ(Text, u"mine");
  // The protocols are already in place for the fixture, so a second install must be refused.
  EXPECT_EQ(InstallHii(), EFI_ALREADY_STARTED);
}

} // namespace
} // namespace sim
