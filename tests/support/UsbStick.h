// A USB stick (or any removable volume) for the boot tests: a fresh host
// folder holding hosted image files, served as a simple file system.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/SimCore.h"
#include "sim/storage/FileSystem.h"

namespace support {

/// The image files of a stick: a path below its root and the hosted image it holds.
using StickFiles = std::initializer_list<std::pair<std::string, std::string>>;

/// Makes a fresh host folder (Prefix, then six random characters) under the
/// temporary directory holding Files; empty when no folder could be made.
/// The caller removes the folder.
inline std::string MakeStickFolder(const std::string &Prefix, StickFiles Files) {
  std::string Pattern = (std::filesystem::temp_directory_path() / (Prefix + "XXXXXX")).string();
  if (mkdtemp(Pattern.data()) == nullptr) {
    return std::string();
  }
  for (const auto &[Name, Image] : Files) {
    std::filesystem::path File = std::filesystem::path(Pattern) / Name;
    std::filesystem::create_directories(File.parent_path());
    std::vector<uint8_t> Bytes = sim::MakeImageFile(Image);
    std::ofstream(File, std::ios::binary).write((const char *)Bytes.data(), Bytes.size());
  }
  return Pattern;
}

/// Serves Folder as a writable simple file system at DevicePath; its handle.
inline EFI_HANDLE InstallStickFolder(const std::string &Folder,
                                     const std::vector<uint8_t> &DevicePath) {
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(sim::InstallHostFileSystem(Folder, DevicePath, false, &Handle), EFI_SUCCESS);
  return Handle;
}

/// One device-path node: type, sub-type, length and Data.
inline std::vector<uint8_t> PathNode(uint8_t Type, uint8_t SubType, std::vector<uint8_t> Data) {
  size_t Length = 4 + Data.size();
  std::vector<uint8_t> Node = {Type, SubType, (uint8_t)Length, (uint8_t)(Length >> 8)};
  Node.insert(Node.end(), Data.begin(), Data.end());
  return Node;
}

/// The PCI root bridge (ACPI PNP0A03, UID 0).
inline std::vector<uint8_t> AcpiRootNode() {
  return PathNode(0x02, 0x01, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
}
inline std::vector<uint8_t> PciNode(uint8_t Device, uint8_t Function) {
  return PathNode(0x01, 0x01, {Function, Device});
}
inline std::vector<uint8_t> UsbNode(uint8_t Port, uint8_t Interface = 0) {
  return PathNode(0x03, 0x05, {Port, Interface});
}
inline std::vector<uint8_t> SataNode(uint16_t Port) {
  return PathNode(0x03, 0x12, {(uint8_t)Port, (uint8_t)(Port >> 8), 0xFF, 0xFF, 0, 0});
}

/// Nodes one after the other, then the end node.
inline std::vector<uint8_t> DevicePathOf(std::initializer_list<std::vector<uint8_t>> Nodes) {
  std::vector<uint8_t> Path;
  for (const std::vector<uint8_t> &Node : Nodes) {
    Path.insert(Path.end(), Node.begin(), Node.end());
  }
  Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
  return Path;
}

} // namespace support
