/*
 * Gives tests their corpus paths, byte-exact file access and a fresh temporary directory for each
 * test.
 */
#include "tests/test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace dstest {

std::string CorpusDir() {
  // The environment variable wins over the path compiled in as a macro; an empty one counts as
  // unset.
  const char* env = std::getenv("DS_CORPUS_DIR");
  if (env != nullptr && *env != '\0') return env;
  return DS_CORPUS_DIR;
}

std::string CorpusPath(const std::string& relative) { return CorpusDir() + "/" + relative; }

namespace {
// Paths are UTF-8 text, on Windows too.
std::filesystem::path Native(const std::string& path) {
  // The char8_t string makes the path constructor read UTF-8; plain char would mean the ANSI code
  // page on Windows.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}
}  // namespace

// A file that can't be opened gives an empty string, the same as an empty file. Binary mode keeps
// line endings unchanged.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(Native(path), ec);
}

void TempDirTest::SetUp() {
  namespace fs = std::filesystem;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have slashes in their names, which would otherwise create nested
  // directories.
  for (char& c : name)
    if (c == '/') c = '_';
  fs::path dir = fs::temp_directory_path() / ("dstest-" + std::to_string(::getpid()) + "-" + name);
  // Process ids are reused, so an earlier run may have left this directory behind.
  fs::remove_all(dir);
  fs::create_directories(dir);
  dir_ = dir.string();
}

void TempDirTest::TearDown() {
  // With an error code, a failed removal does not throw out of the teardown.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace dstest
