// Helpers shared by the test programs.

#pragma once

#include <string>

#include <gtest/gtest.h>

namespace dstest {

// Folder of the shared corpus of real Paradox tables (read in place, never
// copied). Taken from DS_CORPUS_DIR in the environment, else the build's
// default.
std::string CorpusDir();

// Full path of a corpus file, e.g. CorpusPath("fields/memo.db").
std::string CorpusPath(const std::string& relative);

// Whole contents of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// True when a file or folder of that name exists.
bool FileExists(const std::string& path);

// A fresh empty folder for one test, removed with everything in it when the
// fixture ends.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Path of a name inside the test's folder.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace dstest
