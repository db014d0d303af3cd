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

} // namespace support
