/*
 * Gives the runner tests the paths of the built console interpreter and kernel library, and a
 * scratch folder that mkdtemp makes fresh under the test binary folder, that WriteFile fills, and
 * that is removed recursively when the object goes.
 */
#include "RunnerTestSupport.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>

std::string ConsoleProgram() { return OVR_OUT_DIR "/ovrel_con"; }

std::string KernelLibrary() { return OVR_OUT_DIR "/libovrel.so"; }

TScratchDir::TScratchDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer;
  // afterwards it holds the created path.
  std::string pattern = std::string(OVR_TEST_BINARY_DIR) + "/scratch-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " OVR_TEST_BINARY_DIR);
  FPath = pattern;
}

TScratchDir::~TScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(FPath, ec);
}

std::string TScratchDir::WriteFile(std::string_view Name, std::string_view bytes) const {
  const std::filesystem::path file = std::filesystem::path(FPath) / Name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check after the write catches both a file that failed to open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file.string();
}
