/*
 * Builds and removes the folder tree of one installer run and gives tests UTF-8 string access to
 * the files in it. The constructor works out the paths first and creates the folders last;
 * UseDistAt and UseHostAt later repoint the stored strings, so registry and program paths derived
 * from them follow. Tables are created, loaded and dumped by calling pdxtool's entry function in
 * process, with string streams as its input and output. Failures of the table makers surface as
 * fatal gtest assertions, which leave only the helper itself, while the folder listings come back
 * empty.
 */
#include "tests/installer/harness/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/pdxtool/commands.h"

namespace insttest {
namespace fs = std::filesystem;

// Same order as the columns of kRegistryHeader, which MakeRegistry puts above the records; change
// both together.
const std::vector<std::string> kRegistryFields = {"Name:A:40", "Path:A:127", "Type:A:1",
                                                   "Active:L", "Description:A:255"};

namespace {

// Going through u8string makes the bytes count as UTF-8 on every platform; a plain narrow string
// would be read in the active code page on Windows.
fs::path P(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string U(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

int RunTool(const std::vector<std::string>& args, const std::string& input, std::string* out,
            std::string* err) {
  std::istringstream in(input);
  std::ostringstream o, e;
  // Both texts are handed back whatever the result code, because Dump shows the part written
  // before a failure.
  int rc = pdxtool::RunPdxTool(args, in, o, e);
  *out = o.str();
  *err = e.str();
  return rc;
}

}  // namespace

Tree::Tree() {
  static std::atomic<int> counter{0};
  // The clock value separates runs and the counter separates trees made within one tick: stamp 500
  // gives "500-0", then "500-1".
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path base = fs::temp_directory_path() /
                  P("установка-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  root_ = U(base) + kDelim;
  dist_ = root_ + "Дистрибутив модулей" + kDelim;
  program_files_ = root_ + "Программы (x86)";
  host_ = program_files_ + kDelim + "Marvenda" + kDelim;
  host_data_ = host_ + "MarvBases" + kDelim;
  // Missing parents are created too, so this also makes the root, and the next call makes Program
  // Files and the host folder.
  MakeFolders(dist_);
  MakeFolders(host_data_);
}

Tree::~Tree() {
  // What a scenario made read-only is removed all the same.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(P(root_), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // An entry gets its owner rights back before the iterator steps into it, so a locked folder
    // can still be opened. Links are passed over because permissions would follow them and change
    // the target.
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all,
                                                   fs::perm_options::add, ignored);
  }
  RemoveAll(root_);
  if (!outside_host_.empty()) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(P(outside_host_), ec))
      fs::remove_all(e.path(), ec);
  }
}

void Tree::UseDistAt(const std::string& folder) {
  // Program() is derived from dist_, so the old path must be taken before dist_ changes. With no
  // program installed yet nothing is moved, and a later InstallProgram copies straight to the new
  // folder.
  const std::string program = Program();
  dist_ = folder;
  MakeFolders(dist_);
  if (Exists(program)) fs::rename(P(program), P(Program()));
}

// Nothing is carried over from the previous host folder, and ProgramFiles() keeps its value, so
// call this before filling Host() or HostData().
void Tree::UseHostAt(const std::string& folder) {
  outside_host_ = folder;
  host_ = folder;
  host_data_ = host_ + "MarvBases" + kDelim;
  MakeFolders(host_data_);
}

std::string Tree::Program() const {
#ifdef _WIN32
  return dist_ + "MVDllInstaller.exe";
#else
  return dist_ + "MVDllInstaller";
#endif
}

void Tree::InstallProgram(const std::string& built_program) const {
  fs::copy_file(P(built_program), P(Program()), fs::copy_options::overwrite_existing);
}

void MakeFolders(const std::string& folder) { fs::create_directories(P(folder)); }

void SetReadOnly(const std::string& path, bool read_only) {
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  std::error_code ec;
  // Taking away clears all three write bits, giving back sets the owner's alone: mode 0664 becomes
  // 0444 and then 0644.
  fs::permissions(P(path), read_only ? write : fs::perms::owner_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add, ec);
  ASSERT_FALSE(ec) << path << ": " << ec.message();
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(P(folder), ec))
    names.push_back(U(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(P(path), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(P(path), std::ios::binary);
  std::ostringstream s;
  // A missing file inserts nothing, just like an empty one; Exists tells the two apart.
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(P(path), ec);
}

void RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(P(path), ec);
}

std::vector<std::string> DllFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(P(folder), ec)) {
    if (e.is_directory()) continue;
    std::string name = U(e.path().filename());
    // Keeps the subtraction below from wrapping round. For "A.DLL", 5 - 4 = 1 leaves ".DLL", which
    // is lowered for the comparison while the name is returned as it was.
    if (name.size() < 4) continue;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".dll") names.push_back(name);
  }
  return names;
}

void MakeTable(const std::string& path, const std::vector<std::string>& fields,
               const std::string& tsv, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"create", path, "--level", "7", "--codepage",
                                   "Pdox_ANSI_Cyrillic"};
  args.insert(args.end(), options.begin(), options.end());
  for (const std::string& f : fields) {
    args.push_back("--field");
    args.push_back(f);
  }
  std::string out, err;
  // A failed create returns from here, so load never runs on a table that was not made.
  ASSERT_EQ(RunTool(args, "", &out, &err), 0) << err;
  ASSERT_EQ(RunTool({"load", path, "--codepage", "Pdox_ANSI_Cyrillic"}, tsv, &out, &err), 0)
      << err;
}

void MakeRegistry(const std::string& path, const std::string& records) {
  MakeTable(path, kRegistryFields, kRegistryHeader + records);
}

void MakeKeyedRegistry(const std::string& path, const std::string& records, int key_fields) {
  MakeTable(path, kRegistryFields, kRegistryHeader + records,
            {"--key", std::to_string(key_fields)});
}

std::string Dump(const std::string& path) {
  std::string out, err;
  // The "pdxtool: " mark is what the run test searches for to recognise a table that could not be
  // dumped whole.
  if (RunTool({"dump", path, "--codepage", "Pdox_ANSI_Cyrillic"}, "", &out, &err) != 0)
    return out + "pdxtool: " + err;
  return out;
}

}  // namespace insttest
