#include "tools/pdxtool/commands.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>

#include "engine/core/DsCP.h"
#include "engine/paradox/DsPdxApi.h"
#include "platform/ansi.h"
#include "platform/env.h"
#include "platform/exceptions.h"
#include "platform/locale.h"
#include "platform/variant.h"
#include "tools/pdxtool/field_codec.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/table.h"
#include "tools/pdxtool/value_text.h"

namespace pdxtool {
namespace {

constexpr char kUsage[] =
    "usage: pdxtool info FILE [--codepage NAME]\n"
    "       pdxtool dump FILE [--format tsv|csv|json] [--codepage NAME]\n"
    "                    [--where EXPR [--case-insensitive] [--no-partial]]\n"
    "       pdxtool locate FILE --key FIELD[;FIELD...] --value V [--value V...]\n"
    "                      [--case-insensitive] [--partial] [--format tsv|csv|json]\n"
    "                      [--codepage NAME]\n"
    "       pdxtool create FILE --field NAME:TYPE[:SIZE] ... [--level 3|4|5|7]\n"
    "                      [--block-size BYTES] [--codepage NAME]\n"
    "       pdxtool load FILE [--format tsv|csv] [--codepage NAME]\n"
    "Field types: A alpha (size 1-255 required), N number, $ money, D date, S short,\n"
    "I long integer, # BCD (size = decimal places), L logical, T time, @ timestamp,\n"
    "+ auto-increment, Y bytes (size 1-255 required).\n"
    "dump --where: only the records for which the filter expression EXPR is true,\n"
    "e.g. \"(Type = 'A') AND (Active = TRUE)\"; text equality treats ? and * in the\n"
    "right-hand text as wildcards unless --no-partial is given.\n"
    "locate: the first record whose key fields equal the values (one --value per\n"
    "key field, written as dump writes them), or exit status 3 when none does;\n"
    "--partial makes ? and * in text values wildcards.\n";

// ---- command line ---------------------------------------------------------

struct CommandLine {
  std::string file;
  std::map<std::string, std::vector<std::string>> options;

  const std::string* Option(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second.back();
  }
  bool Has(const std::string& name) const { return options.count(name) != 0; }
};

// The options of one command: those that take a value (--name VALUE or
// --name=VALUE), those of them that may be given more than once, and the
// switches, which take none.
struct OptionSet {
  std::set<std::string> valued;
  std::set<std::string> repeatable;
  std::set<std::string> switches;
};

// Reads FILE and the options of one command.
bool ParseCommandLine(const std::vector<std::string>& args, const OptionSet& allowed,
                      CommandLine* cl, std::string* error) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2), value;
      size_t eq = name.find('=');
      bool inline_value = eq != std::string::npos;
      if (inline_value) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      if (allowed.switches.count(name) != 0) {
        if (inline_value) {
          *error = "option --" + name + " takes no value";
          return false;
        }
      } else if (allowed.valued.count(name) == 0) {
        *error = "unknown option --" + name + " for " + args[0];
        return false;
      } else if (!inline_value) {
        if (i + 1 >= args.size()) {
          *error = "option --" + name + " needs a value";
          return false;
        }
        value = args[++i];
      }
      auto& values = cl->options[name];
      if (!values.empty() && allowed.repeatable.count(name) == 0) {
        *error = "option --" + name + " given twice";
        return false;
      }
      values.push_back(value);
    } else if (cl->file.empty() && !a.empty()) {
      cl->file = a;
    } else {
      *error = "unexpected argument '" + a + "'";
      return false;
    }
  }
  if (cl->file.empty()) {
    *error = args[0] + " needs a FILE";
    return false;
  }
  return true;
}

bool CodePageOption(const CommandLine& cl, std::optional<ds::CP_TYPE>* cp, std::string* error) {
  const std::string* name = cl.Option("codepage");
  if (name == nullptr) return true;
  ds::CP_TYPE value;
  if (!ds::CpTypeFromName(*name, &value)) {
    *error = "unknown code page '" + *name + "' (give a CP_TYPE member name such as ascii_ANSI)";
    return false;
  }
  *cp = value;
  return true;
}

bool FormatOption(const CommandLine& cl, bool allow_json, TextFormat* format, std::string* error) {
  *format = TextFormat::kTsv;
  const std::string* name = cl.Option("format");
  if (name == nullptr) return true;
  if (!ParseTextFormat(*name, format) || (!allow_json && *format == TextFormat::kJson)) {
    *error = std::string("unknown format '") + *name + "' (" +
             (allow_json ? "tsv, csv or json" : "tsv or csv") + ")";
    return false;
  }
  return true;
}

int UsageError(std::ostream& err, const std::string& message) {
  err << "pdxtool: " << message << '\n' << kUsage;
  return 1;
}

// Number of characters of a UTF-8 text, for aligning columns.
size_t TextWidth(std::string_view s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

std::string PadRight(const std::string& s, size_t width) {
  size_t w = TextWidth(s);
  return w >= width ? s : s + std::string(width - w, ' ');
}

std::string PadLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// ---- info -----------------------------------------------------------------

int RunInfo(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  std::optional<ds::CP_TYPE> named;
  std::string error;
  if (!CodePageOption(cl, &named, &error)) return UsageError(err, error);
  std::unique_ptr<Table> table;
  if (!Table::Open(cl.file, /*writable=*/false, named, &table, &error)) {
    err << error << '\n';
    return 1;
  }
  const ds::PdxTableInfo& info = table->info();
  std::string text;
  auto line = [&text](const char* key, const std::string& value) {
    text += key;
    text += ": ";
    text += value;
    text += '\n';
  };
  line("File", cl.file);
  line("Version class", std::to_string(info.VersionClass));
  line("FileVersionID", std::to_string(info.FileVersionID));
  line("Record size", std::to_string(info.RecordSize));
  line("Header size", std::to_string(info.HeaderSize));
  line("Block size", std::to_string(info.BlockSize));
  line("Record count", std::to_string(info.RecordCount));
  line("Blocks used", std::to_string(info.NumBlocksUsed));
  line("Blocks total", std::to_string(info.NumBlocksTotal));
  line("First block", std::to_string(info.BlockFirst));
  line("Last block", std::to_string(info.BlockLast));
  line("First free block", std::to_string(info.FreeBlockFirst));
  line("Max blocks", std::to_string(info.MaxBlocks));
  line("Auto-increment counter", std::to_string(info.AutoInc));
  line("DOS code page", std::to_string(info.DosCodePage));
  line("Code page", ds::CpTypeName(table->code_page()));
  line("Fields", std::to_string(table->fields().size()));

  const auto& fields = table->fields();
  size_t name_width = 4;
  for (const FieldDesc& f : fields) name_width = std::max(name_width, TextWidth(f.name));
  size_t index_width = std::max<size_t>(1, std::to_string(fields.size()).size());
  text += "  " + PadLeft("#", index_width) + "  " + PadRight("Name", name_width) +
          "  Code  Type          Size\n";
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDesc& f = fields[i];
    std::string code = PadLeft(std::to_string(f.pdx_type), 2) + " " + PdxTypeLetter(f.pdx_type);
    text += "  " + PadLeft(std::to_string(i + 1), index_width) + "  " +
            PadRight(f.name, name_width) + "  " + code + "  " +
            PadRight(platform::FieldTypeName(f.type), 12) + "  " +
            PadLeft(std::to_string(f.size), 4);
    if (f.type == platform::ftBCD) text += "  (" + std::to_string(f.dec) + " decimal places)";
    text += '\n';
  }
  out << text;
  out.flush();
  return 0;
}

// ---- dump and locate -------------------------------------------------------

// Writes records of a table in one of the text formats: the line of field
// names first, then one row per record image. dump and locate both write
// through it.
class RecordPrinter {
 public:
  RecordPrinter(Table* table, TextFormat format, std::ostream* out)
      : table_(table), out_(out), writer_(NewRecordWriter(format, out)) {
    for (const FieldDesc& f : table->fields()) names_.push_back(f.name);
    cells_.resize(names_.size());
    writer_->Begin(names_);
  }

  // Writes the record image as a row; false, with the reason in *error and
  // nothing written, when a field cannot be read (recno names the record).
  bool Print(const uint8_t* record, int64_t recno, std::string* error) {
    for (size_t i = 0; i < cells_.size(); ++i) {
      if (!table_->ReadCell(record, i, &cells_[i], error)) {
        *error = "record " + std::to_string(recno) + ", field " + names_[i] + ": " + *error;
        out_->flush();
        return false;
      }
    }
    writer_->Row(cells_);
    return true;
  }

  void End() { writer_->End(); }

 private:
  Table* table_;
  std::ostream* out_;
  std::unique_ptr<RecordWriter> writer_;
  std::vector<std::string> names_;
  std::vector<Cell> cells_;
};

// Opens the table named on the command line for reading, in the code page
// and output format the options name. False after reporting the failure
// (*status holds the exit status).
bool OpenForReading(const CommandLine& cl, std::ostream& err, std::unique_ptr<Table>* table,
                    TextFormat* format, int* status) {
  std::optional<ds::CP_TYPE> named;
  std::string error;
  if (!CodePageOption(cl, &named, &error) || !FormatOption(cl, true, format, &error)) {
    *status = UsageError(err, error);
    return false;
  }
  if (!Table::Open(cl.file, /*writable=*/false, named, table, &error)) {
    err << error << '\n';
    *status = 1;
    return false;
  }
  return true;
}

// Installs the filter of --where. The engine refuses an expression that
// does not evaluate by raising its "Invalid filter expression." error.
bool InstallFilter(ds::TPdxHandle* h, const std::string& expr, platform::TFilterOptions options,
                   std::ostream& err) {
  ds::DsResult res;
  try {
    res = ds::PdxSetFilter(h, expr, options);
  } catch (const platform::Exception& e) {
    err << e.Message() << '\n';
    return false;
  }
  if (res != ds::RES_OK) {
    err << ds::DsResultMessage(res) << '\n';
    return false;
  }
  return true;
}

int RunDump(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  const std::string* where = cl.Option("where");
  if (where == nullptr && (cl.Has("case-insensitive") || cl.Has("no-partial")))
    return UsageError(err, "--case-insensitive and --no-partial go with --where");
  std::unique_ptr<Table> table;
  TextFormat format;
  int status;
  if (!OpenForReading(cl, err, &table, &format, &status)) return status;
  ds::TPdxHandle* h = table->handle();
  if (where != nullptr) {
    platform::TFilterOptions options;
    if (cl.Has("case-insensitive")) options += platform::foCaseInsensitive;
    if (cl.Has("no-partial")) options += platform::foNoPartialCompare;
    if (!InstallFilter(h, *where, options, err)) return 1;
  }

  RecordPrinter printer(table.get(), format, &out);
  std::vector<uint8_t> record(static_cast<size_t>(std::max(table->record_size(), 1)));
  std::string error;
  int64_t recno = 0;
  while (true) {
    ds::DsResult res = ds::PdxGetNextRecord(h, record.data(), nullptr);
    if (res == ds::RES_EOF) break;
    ++recno;
    if (res != ds::RES_OK) {
      out.flush();
      err << ds::DsResultMessage(res) << '\n';
      return 1;
    }
    if (!printer.Print(record.data(), recno, &error)) {
      err << error << '\n';
      return 1;
    }
  }
  printer.End();
  return 0;
}

// Splits FIELD;FIELD... into the fields it names, each name trimmed of blanks
// and matched as the engine matches field names (ignoring case, first match).
bool KeyFields(const std::string& list, const std::vector<FieldDesc>& fields,
               std::vector<size_t>* keys, std::string* error) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = std::min(list.find(';', start), list.size());
    std::string_view name(list.data() + start, end - start);
    start = end + 1;
    while (!name.empty() && static_cast<uint8_t>(name.front()) <= ' ') name.remove_prefix(1);
    while (!name.empty() && static_cast<uint8_t>(name.back()) <= ' ') name.remove_suffix(1);
    auto it = std::find_if(fields.begin(), fields.end(),
                           [&](const FieldDesc& f) { return platform::Utf8SameText(f.name, name); });
    if (it == fields.end()) {
      *error = "the table has no field '" + std::string(name) + "'";
      return false;
    }
    keys->push_back(static_cast<size_t>(it - fields.begin()));
  }
  return true;
}

int RunLocate(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  const std::string* key_list = cl.Option("key");
  auto values = cl.options.find("value");
  if (key_list == nullptr || values == cl.options.end())
    return UsageError(err, "locate needs --key and --value");
  std::unique_ptr<Table> table;
  TextFormat format;
  int status;
  if (!OpenForReading(cl, err, &table, &format, &status)) return status;
  const std::vector<FieldDesc>& fields = table->fields();

  std::vector<size_t> keys;
  std::string error;
  if (!KeyFields(*key_list, fields, &keys, &error)) return UsageError(err, error);
  if (keys.size() != values->second.size())
    return UsageError(err, std::to_string(keys.size()) + " key field" +
                               (keys.size() == 1 ? "" : "s") + " but " +
                               std::to_string(values->second.size()) + " value" +
                               (values->second.size() == 1 ? "" : "s"));

  // Each value is read as load reads a value of its field, then handed to
  // the engine in the form its field compares with.
  const bool partial = cl.Has("partial");
  TextPage page{ds::AnsiToNativeTable(table->code_page()),
                ds::NativeToAnsiTable(table->code_page())};
  std::string names;
  std::vector<platform::Variant> key_values;
  for (size_t k = 0; k < keys.size(); ++k) {
    FieldDesc field = fields[keys[k]];
    // A pattern may be longer than the texts it matches.
    if (partial && field.type == platform::ftString) field.size = 255;
    std::string value_form;
    platform::Variant key;
    if (!CodecFor(field.type).Parse(values->second[k], field, page, &value_form, &error)) {
      err << "pdxtool: key " << field.name << ": " << error << '\n';
      return 1;
    }
    if (!KeyValue(field, value_form, &key)) {
      err << "pdxtool: key " << field.name << ": a field of type "
          << platform::FieldTypeName(field.type) << " cannot be searched\n";
      return 1;
    }
    if (k > 0) names += ';';
    names += field.name;
    key_values.push_back(std::move(key));
  }
  platform::TLocateOptions options;
  if (cl.Has("case-insensitive")) options += platform::loCaseInsensitive;
  if (partial) options += platform::loPartialKey;

  ds::TPdxHandle* h = table->handle();
  platform::Variant key =
      key_values.size() == 1 ? key_values[0] : platform::Variant(std::move(key_values));
  ds::DsResult res = ds::PdxLocate(h, names, key, options);
  std::vector<uint8_t> record(static_cast<size_t>(std::max(table->record_size(), 1)));
  ds::IRecProps props;
  if (res == ds::RES_OK) res = ds::PdxGetRecord(h, record.data(), &props);
  if (res == ds::RES_RECORDNOTFOUND) {
    err << ds::DsResultMessage(res) << '\n';
    return 3;
  }
  if (res != ds::RES_OK) {
    err << ds::DsResultMessage(res) << '\n';
    return 1;
  }
  RecordPrinter printer(table.get(), format, &out);
  if (!printer.Print(record.data(), props.RecNum, &error)) {
    err << error << '\n';
    return 1;
  }
  printer.End();
  return 0;
}

// ---- create ---------------------------------------------------------------

struct NewField {
  std::string name;
  char letter = 0;
  platform::TFieldType type = platform::ftUnknown;
  int size = 0;  // alpha and bytes: bytes; BCD: decimal places
};

// The field types the engine creates, by Paradox type letter.
bool CreatableType(char letter, platform::TFieldType* type) {
  switch (letter) {
    case 'A':
      *type = platform::ftString;
      break;
    case 'N':
      *type = platform::ftFloat;
      break;
    case '$':
      *type = platform::ftCurrency;
      break;
    case 'D':
      *type = platform::ftDate;
      break;
    case 'S':
      *type = platform::ftSmallint;
      break;
    case 'I':
      *type = platform::ftInteger;
      break;
    case '#':
      *type = platform::ftBCD;
      break;
    case 'L':
      *type = platform::ftBoolean;
      break;
    case 'T':
      *type = platform::ftTime;
      break;
    case '@':
      *type = platform::ftDateTime;
      break;
    case '+':
      *type = platform::ftAutoInc;
      break;
    case 'Y':
      *type = platform::ftBytes;
      break;
    default:
      return false;
  }
  return true;
}

// Bytes a field of the type takes in a record, as Paradox lays it out.
int RecordBytes(const NewField& f) {
  switch (f.letter) {
    case 'A':
    case 'Y':
      return f.size;
    case 'N':
    case '$':
    case '@':
      return 8;
    case 'D':
    case 'I':
    case 'T':
    case '+':
      return 4;
    case 'S':
      return 2;
    case 'L':
      return 1;
    case '#':
      return 17;
    default:
      return 0;
  }
}

bool ParseFieldSpec(const std::string& spec, NewField* f, std::string* error) {
  // NAME:TYPE or NAME:TYPE:SIZE; the name itself may hold colons.
  size_t last = spec.rfind(':');
  if (last == std::string::npos) {
    *error = "field '" + spec + "' is not NAME:TYPE[:SIZE]";
    return false;
  }
  std::string tail = spec.substr(last + 1);
  std::string head = spec.substr(0, last);
  std::string size_text;
  bool has_size = false;
  if (tail.size() != 1 || std::isdigit(static_cast<unsigned char>(tail[0]))) {
    size_t prev = head.rfind(':');
    if (prev != std::string::npos && head.size() - prev - 1 == 1) {
      size_text = tail;
      tail = head.substr(prev + 1);
      head.resize(prev);
      has_size = true;
    }
  }
  if (tail.size() != 1 || head.empty()) {
    *error = "field '" + spec + "' is not NAME:TYPE[:SIZE]";
    return false;
  }
  f->name = head;
  f->letter = tail[0];
  if (!CreatableType(f->letter, &f->type)) {
    if (std::string_view("MBFOG").find(f->letter) != std::string_view::npos)
      *error = "field " + f->name + ": type " + tail +
               " (memo, BLOB, formatted memo, OLE or graphic) cannot be created: this engine "
               "does not write memo files";
    else
      *error = "field " + f->name + ": unknown type '" + tail + "'";
    return false;
  }
  bool sized = f->letter == 'A' || f->letter == 'Y';
  if (has_size && !sized && f->letter != '#') {
    *error = "field " + f->name + ": type " + tail + " takes no size";
    return false;
  }
  if (sized && !has_size) {
    *error = "field " + f->name + ": type " + tail + " needs a size (1 to 255)";
    return false;
  }
  if (has_size) {
    int64_t v;
    int64_t max = f->letter == '#' ? 32 : 255, min = f->letter == '#' ? 0 : 1;
    if (!ParseInteger(size_text, min, max, &v)) {
      *error = "field " + f->name + ": size '" + size_text + "' is not from " +
               std::to_string(min) + " to " + std::to_string(max);
      return false;
    }
    f->size = static_cast<int>(v);
  }
  platform::AnsiString ansi = platform::Utf8ToAnsi(f->name);
  if (platform::AnsiToUtf8(ansi) != f->name) {
    *error = "field name '" + f->name + "' has characters the ANSI code page lacks";
    return false;
  }
  if (ansi.size() > static_cast<size_t>(ds::kPdxMaxFieldName)) {
    *error = "field name '" + f->name + "' is longer than " + std::to_string(ds::kPdxMaxFieldName) +
             " bytes";
    return false;
  }
  return true;
}

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

int RunCreate(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  std::optional<ds::CP_TYPE> named;
  std::string error;
  if (!CodePageOption(cl, &named, &error)) return UsageError(err, error);
  ds::IOpenParams params;
  params.CreateFile = true;
  params.CodePage = named.value_or(ds::ascii_ANSI);
  params.TableLevel = 7;
  params.BlockSize = 2048;
  if (const std::string* level = cl.Option("level")) {
    if (*level != "3" && *level != "4" && *level != "5" && *level != "7")
      return UsageError(err, "level '" + *level + "' is not 3, 4, 5 or 7");
    params.TableLevel = static_cast<uint16_t>(std::stoi(*level));
  }
  if (const std::string* bs = cl.Option("block-size")) {
    int64_t v;
    if (!ParseInteger(*bs, 1024, 32768, &v) || v % 1024 != 0)
      return UsageError(err,
                        "block size '" + *bs + "' is not a multiple of 1024 from 1024 to 32768");
    params.BlockSize = static_cast<uint16_t>(v);
  }
  auto specs = cl.options.find("field");
  if (specs == cl.options.end()) return UsageError(err, "create needs at least one --field");
  std::vector<NewField> fields;
  std::set<std::string> seen;
  for (const std::string& spec : specs->second) {
    NewField f;
    if (!ParseFieldSpec(spec, &f, &error)) return UsageError(err, error);
    if (!seen.insert(AsciiLower(f.name)).second)
      return UsageError(err, "field name '" + f.name + "' given twice");
    fields.push_back(std::move(f));
  }
  if (fields.size() > 255) return UsageError(err, "a table holds at most 255 fields");
  int auto_incs = static_cast<int>(std::count_if(
      fields.begin(), fields.end(), [](const NewField& f) { return f.letter == '+'; }));
  if (auto_incs > 1) return UsageError(err, "a table holds at most one auto-increment field");

  int record_size = 0;
  for (const NewField& f : fields) record_size += RecordBytes(f);
  if (record_size > params.BlockSize - 6)
    return UsageError(err, "records of " + std::to_string(record_size) +
                               " bytes do not fit in blocks of " +
                               std::to_string(params.BlockSize) + " bytes");

  platform::Env* env = platform::Env::Default();
  if (env->FileExists(cl.file)) {
    err << "pdxtool: " << cl.file << " already exists\n";
    return 1;
  }
  {
    std::unique_ptr<ds::TPdxHandle> h = ds::TPdxHandle::CreateNew(cl.file, &params);
    ds::DsResult res = h->Error();
    if (res == ds::RES_OK) {
      for (const NewField& f : fields)
        h->AddField(f.name, f.type, static_cast<uint16_t>(f.size), false);
      res = h->CreateTable();
    }
    if (res != ds::RES_OK) {
      h.reset();
      if (env->FileExists(cl.file)) env->DeleteFile(cl.file);
      err << ds::DsResultMessage(res) << '\n';
      return 1;
    }
  }

  // Check that the table came out as asked: a field the engine stores in
  // another way than requested is refused rather than left behind.
  std::unique_ptr<Table> table;
  if (!Table::Open(cl.file, /*writable=*/false, params.CodePage, &table, &error)) {
    env->DeleteFile(cl.file);
    err << error << '\n';
    return 1;
  }
  const ds::PdxTableInfo& info = table->info();
  std::string problem;
  for (size_t i = 0; i < fields.size() && problem.empty(); ++i) {
    const NewField& want = fields[i];
    const FieldDesc& got = table->fields()[i];
    if (got.type != want.type || got.name != want.name)
      problem = "field " + want.name + " was stored as " + got.name + " of type " +
                platform::FieldTypeName(got.type);
    else if ((want.letter == 'A' || want.letter == 'Y') && got.size != want.size)
      problem = "field " + want.name + " was stored with size " + std::to_string(got.size);
    else if (want.letter == '#' && got.dec != want.size)
      problem = "BCD field " + want.name + " was stored with " + std::to_string(got.dec) +
                " decimal places instead of " + std::to_string(want.size) +
                "; the engine cannot create it";
  }
  if (problem.empty() && info.RecordSize > info.BlockSize - 6)
    problem = "records of " + std::to_string(info.RecordSize) + " bytes do not fit in blocks of " +
              std::to_string(info.BlockSize) + " bytes";
  if (!problem.empty()) {
    table.reset();
    env->DeleteFile(cl.file);
    err << "pdxtool: " << problem << '\n';
    return 1;
  }
  out << "created " << cl.file << ": " << fields.size() << " fields, record size "
      << info.RecordSize << ", level " << params.TableLevel << ", block size " << info.BlockSize
      << ", code page " << ds::CpTypeName(params.CodePage) << '\n';
  return 0;
}

// ---- load -----------------------------------------------------------------

int RunLoad(const CommandLine& cl, std::istream& in, std::ostream& out, std::ostream& err) {
  std::optional<ds::CP_TYPE> named;
  TextFormat format;
  std::string error;
  if (!CodePageOption(cl, &named, &error) || !FormatOption(cl, false, &format, &error))
    return UsageError(err, error);
  std::unique_ptr<Table> table;
  if (!Table::Open(cl.file, /*writable=*/true, named, &table, &error)) {
    err << error << '\n';
    return 1;
  }
  const std::vector<FieldDesc>& fields = table->fields();
  auto reader = NewRecordReader(format, &in);

  // The line of field names: a subset of the table's, in any order.
  std::vector<std::optional<std::string>> values;
  if (!reader->Next(&values, &error)) {
    err << "pdxtool: line 1: " << (error.empty() ? "no line of field names" : error) << '\n';
    return 1;
  }
  std::vector<size_t> columns;  // field index of each column
  for (const auto& name : values) {
    if (!name.has_value() || name->empty()) {
      err << "pdxtool: line 1: empty field name\n";
      return 1;
    }
    auto match = [&](bool exact) {
      for (size_t i = 0; i < fields.size(); ++i)
        if (exact ? fields[i].name == *name : AsciiLower(fields[i].name) == AsciiLower(*name))
          return i;
      return fields.size();
    };
    size_t index = match(true);
    if (index == fields.size()) index = match(false);
    if (index == fields.size()) {
      err << "pdxtool: line 1: the table has no field " << *name << '\n';
      return 1;
    }
    if (std::find(columns.begin(), columns.end(), index) != columns.end()) {
      err << "pdxtool: line 1: field " << *name << " named twice\n";
      return 1;
    }
    columns.push_back(index);
  }

  TextPage page{ds::AnsiToNativeTable(table->code_page()),
                ds::NativeToAnsiTable(table->code_page())};
  ds::TPdxHandle* h = table->handle();
  std::vector<uint8_t> record(static_cast<size_t>(std::max(table->record_size(), 1)));
  std::vector<std::string> encoded(columns.size());
  int64_t appended = 0;
  std::string failure;
  ds::PdxBeginUpdate(h);
  while (true) {
    if (!reader->Next(&values, &error)) {
      if (!error.empty()) failure = "line " + std::to_string(reader->LineNumber()) + ": " + error;
      break;
    }
    std::string where = "line " + std::to_string(reader->LineNumber()) + ": ";
    // An empty line of a table of several columns is skipped.
    if (columns.size() > 1 && values.size() == 1 && values[0].has_value() && values[0]->empty())
      continue;
    if (values.size() != columns.size()) {
      failure = where + "expected " + std::to_string(columns.size()) + " values, found " +
                std::to_string(values.size());
      break;
    }
    // Parse the whole line before anything is stored.
    for (size_t c = 0; c < columns.size() && failure.empty(); ++c) {
      if (!values[c].has_value()) continue;
      const FieldDesc& f = fields[columns[c]];
      if (!CodecFor(f.type).Parse(*values[c], f, page, &encoded[c], &error))
        failure = where + "field " + f.name + ": " + error;
    }
    if (!failure.empty()) break;
    ds::DsResult res = ds::PdxInitRecord(h, record.data());
    for (size_t c = 0; c < columns.size() && res == ds::RES_OK; ++c)
      if (values[c].has_value())
        res =
            ds::PdxPutField(h, static_cast<int>(columns[c]) + 1, record.data(), encoded[c].data());
    if (res == ds::RES_OK) res = ds::PdxAppendRecord(h, record.data());
    if (res != ds::RES_OK) {
      failure = where + ds::DsResultMessage(res);
      break;
    }
    ++appended;
  }
  ds::DsResult end = ds::PdxEndUpdate(h);
  if (failure.empty() && end != ds::RES_OK) failure = ds::DsResultMessage(end);
  out << appended << (appended == 1 ? " record" : " records") << " appended\n";
  out.flush();
  if (!failure.empty()) {
    err << "pdxtool: " << failure << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int RunPdxTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
  if (args.empty()) return UsageError(err, "no command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return 0;
  }
  CommandLine cl;
  std::string error;
  if (command == "info") {
    if (!ParseCommandLine(args, {{"codepage"}, {}, {}}, &cl, &error))
      return UsageError(err, error);
    return RunInfo(cl, out, err);
  }
  if (command == "dump") {
    if (!ParseCommandLine(
            args, {{"format", "codepage", "where"}, {}, {"case-insensitive", "no-partial"}}, &cl,
            &error))
      return UsageError(err, error);
    return RunDump(cl, out, err);
  }
  if (command == "locate") {
    if (!ParseCommandLine(args,
                          {{"format", "codepage", "key", "value"},
                           {"value"},
                           {"case-insensitive", "partial"}},
                          &cl, &error))
      return UsageError(err, error);
    return RunLocate(cl, out, err);
  }
  if (command == "create") {
    if (!ParseCommandLine(args, {{"field", "level", "block-size", "codepage"}, {"field"}, {}},
                          &cl, &error))
      return UsageError(err, error);
    return RunCreate(cl, out, err);
  }
  if (command == "load") {
    if (!ParseCommandLine(args, {{"format", "codepage"}, {}, {}}, &cl, &error))
      return UsageError(err, error);
    return RunLoad(cl, in, out, err);
  }
  return UsageError(err, "unknown command '" + command + "'");
}

}  // namespace pdxtool
