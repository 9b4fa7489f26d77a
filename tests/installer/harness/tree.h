// A temporary folder tree for one run of the installer as a separate
// process: a distribution folder holding a copy of the program, its source
// registry and module files, and a 32-bit Program Files folder holding the
// host's folder with its data folder. Folder names carry Cyrillic letters.
// Nothing outside the tree is written; the tree is removed with the object.
//
// Registries are made and read back with pdxtool run in process (our
// engine's table access functions, not the dataset layer the installer
// uses), as tab-separated text in pdxtool's format: a header line, then one
// line per record, `\N` for a blank field, `\\` for a backslash.

#pragma once

#include <string>
#include <vector>

namespace insttest {

// The registry's layout as pdxtool create takes it.
extern const std::vector<std::string> kRegistryFields;
inline constexpr const char* kRegistryHeader = "Name\tPath\tType\tActive\tDescription\n";

class Tree {
 public:
  Tree();
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // Folders, each ending in the path delimiter.
  const std::string& Root() const { return root_; }
  const std::string& Dist() const { return dist_; }
  std::string ProgramFiles() const { return program_files_; }  // without a delimiter
  const std::string& Host() const { return host_; }
  const std::string& HostData() const { return host_data_; }

  std::string SourceRegistry() const { return dist_ + "Modules.DB"; }
  std::string HostRegistry() const { return host_data_ + "Modules.DB"; }
  // The copy of the program in the distribution folder.
  std::string Program() const;

  // Copies the built program into the distribution folder.
  void InstallProgram(const std::string& built_program) const;

  // Makes another folder (ending in the delimiter) the distribution folder,
  // moving the program there.
  void UseDistAt(const std::string& folder);

  // Moves the host folder to another folder (ending in the delimiter), with
  // its data folder MarvBases inside; what the tree puts there is removed
  // with the tree, the folder itself is left.
  void UseHostAt(const std::string& folder);

 private:
  std::string root_, dist_, program_files_, host_, host_data_;
  std::string outside_host_;
};

// The folder delimiter of this platform.
#ifdef _WIN32
inline constexpr char kDelim = '\\';
#else
inline constexpr char kDelim = '/';
#endif

// Folders and files (UTF-8 paths).
void MakeFolders(const std::string& folder);
// Takes the right to write away from a file or folder, or gives it back
// (POSIX: the write permission bits; Windows: the read-only attribute).
void SetReadOnly(const std::string& path, bool read_only);
// The names of every entry of a folder, sorted.
std::vector<std::string> Entries(const std::string& folder);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
void RemoveAll(const std::string& path);

// The names of the files in a folder matching *.dll (ASCII letters without
// case), folders left out, in the order the file system yields them.
std::vector<std::string> DllFiles(const std::string& folder);

// Creates a registry table with the given pdxtool field arguments
// ("Name:A:40", ...) and loads the tab-separated text (header line first).
// Fails the current test when pdxtool refuses.
void MakeTable(const std::string& path, const std::vector<std::string>& fields,
               const std::string& tsv, const std::vector<std::string>& options = {});
// The same with the registry's layout; `records` without the header line.
void MakeRegistry(const std::string& path, const std::string& records);
// A registry keyed on its first key_fields fields (Name, then Path), with
// its primary index.
void MakeKeyedRegistry(const std::string& path, const std::string& records, int key_fields);

// pdxtool dump of a table (header line first); when pdxtool fails, what it
// dumped before the failure and "pdxtool: <error>".
std::string Dump(const std::string& path);

}  // namespace insttest
