#include "RunnerTestSupport.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>

std::string ConsoleProgram() { return OVR_OUT_DIR "/ovrel_con"; }

std::string KernelLibrary() { return OVR_OUT_DIR "/libovrel.so"; }

TScratchDir::TScratchDir() {
  std::string Template = std::string(OVR_TEST_BINARY_DIR) + "/scratch-XXXXXX";
  if (!mkdtemp(Template.data())) throw std::runtime_error("mkdtemp failed in " OVR_TEST_BINARY_DIR);
  FPath = Template;
}

TScratchDir::~TScratchDir() {
  std::error_code Ec;
  std::filesystem::remove_all(FPath, Ec);
}

std::string TScratchDir::WriteFile(std::string_view Name, std::string_view Bytes) const {
  const std::filesystem::path File = std::filesystem::path(FPath) / Name;
  std::filesystem::create_directories(File.parent_path());
  std::ofstream Out(File, std::ios::binary);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!Out) throw std::runtime_error("cannot write " + File.string());
  return File.string();
}
