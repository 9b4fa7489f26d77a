/*
 * Runs one pdxtool command from its arguments to an exit status. The entry point at the end finds
 * the command, turns the arguments into a CommandLine against that command's OptionSet, and hands
 * it to a Run function, which opens a Table or calls the engine, writes results to the output
 * stream and messages to the error stream, and returns the status. Reading commands share the code
 * page, format and filter helpers, and dump and locate print through the same RecordPrinter.
 * Commands that change a table work in stages that are undone on failure: create deletes what it
 * made, load runs inside one engine update that is ended or cancelled. Much of the order in each
 * command matters, because the engine handles keep a position and cached block that the next call
 * starts from.
 */
#include "tools/pdxtool/commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>

#include "engine/core/DsCP.h"
#include "engine/core/DsConsts.h"
#include "engine/expr/DsDbParser.h"
#include "engine/expr/DsExprOperators.h"
#include "engine/paradox/DsPdxApi.h"
#include "engine/paradox/PdxCheck.h"
#include "platform/ansi.h"
#include "platform/env.h"
#include "platform/exceptions.h"
#include "platform/locale.h"
#include "platform/variant.h"
#include "tools/pdxtool/code_pages.h"
#include "tools/pdxtool/field_codec.h"
#include "tools/pdxtool/record_io.h"
#include "tools/pdxtool/sql_dialect.h"
#include "tools/pdxtool/table_export.h"
#include "tools/pdxtool/table.h"
#include "tools/pdxtool/tsv_rows.h"
#include "tools/pdxtool/value_text.h"

namespace pdxtool {
namespace {

// DS_VERSION is joined to its neighbours by literal concatenation, so it has to be a macro that
// expands to a string literal.
constexpr char kVersion[] =
    "pdxtool " DS_VERSION " (Paradox tables of levels 3 to 7, 118 language drivers)\n";

// Each command's usage line and what it needs said; pdxtool --help shows
// them all, pdxtool COMMAND --help the command's own.
struct CommandHelp {
  // Compared exactly, case included, with the first argument or with the word after help.
  const char* name;
  // Holds one or more lines, each ended by a newline. UnderUsage relies on the last newline being
  // the final character: that is how it knows not to indent after it.
  const char* usage;
  // Shown by the command's own --help but left out of the full help, which joins the usages and
  // then the general text.
  const char* notes;
};

// A command added here needs an entry in kOptions as well, since RunPdxTool looks the found name
// up there with at(), which throws for a missing key. It also needs its own branch in the
// dispatch: a name without one ends up in RunLoad.
constexpr CommandHelp kCommands[] = {
    {"info", "pdxtool info FILE [--codepage CP]\n",
     "Shows the header and the fields of a table.\n"},
    {"dump",
     "pdxtool dump FILE [--format tsv|csv|json] [--codepage CP] [--exact]\n"
     "                  [--where EXPR [--case-insensitive] [--no-partial]]\n",
     "Writes every record, or with --where only those for which the filter EXPR\n"
     "is true (pdxtool --help shows the filter language). Money values are shown\n"
     "as currency, with at most four decimals; --exact writes the stored number.\n"},
    {"locate",
     "pdxtool locate FILE --key FIELD[;FIELD...] --value V [--value V...]\n"
     "                    [--case-insensitive] [--partial] [--format tsv|csv|json]\n"
     "                    [--codepage CP] [--exact]\n",
     "Writes the first record whose key fields equal the values, or exits with\n"
     "status 3 when none does. One --value per key field, in the form dump shows\n"
     "a value of that field (dates 1996-06-30, true or false), text as it is:\n"
     "not in dump's escaped form, apostrophes and all. --partial makes ? and * in\n"
     "text values wildcards.\n"},
    {"create",
     "pdxtool create FILE.db --field NAME:TYPE[:SIZE] ... [--level 3|4|5|7]\n"
     "                       [--block-size BYTES] [--codepage CP] [--key N]\n"
     "pdxtool create FILE.db --like TABLE [--level 3|4|5|7] [--block-size BYTES]\n"
     "                       [--codepage CP]\n",
     "Makes an empty table. Field names have at most 25 characters. Types:\n"
     "A alpha (size 1-255 required), N number, $ money, D date, S short (level 3\n"
     "and up); I long integer, # BCD (size = decimal places), L logical, T time,\n"
     "@ timestamp, + auto-increment, Y bytes (size 1-255 required) (level 5 and\n"
     "up). --block-size 0 means the default, 2048. The header names the code page\n"
     "and the table, for other programs that read it. --key N keys the table on its\n"
     "first N fields (none by default): records are kept in key order, a key is\n"
     "taken once, and the primary index FILE.px is made beside it.\n"
     "--like TABLE copies the fields, key, level, block size and code page of\n"
     "TABLE (the options given change them). Memo, BLOB, OLE and graphic fields\n"
     "cannot be created.\n"},
    {"load",
     "pdxtool load FILE [--format tsv|csv] [--codepage CP] [--renumber]\n"
     "                  [--durability full|off] < records\n",
     "Appends the records of standard input, a line of field names first (any of\n"
     "the table's, in any order), in the form dump writes them; logical values\n"
     "true, false, TRUE, FALSE, 1 or 0; dates in the years 1 to 9999. Every line\n"
     "is appended or, when any line is bad, none. Auto-increment values are kept\n"
     "as given (the counter moves past the largest); --renumber gives each record\n"
     "the table's next number instead. A keyed table takes no key twice.\n"
     "The load is one change of the table, kept whole or rolled back across a\n"
     "crash by a journal beside it (FILE-journal): --durability full (the default)\n"
     "syncs it to the disk, so that it survives a power loss once load returns;\n"
     "off skips the syncs: faster, safe when the program dies, not the system.\n"},
    {"export",
     "pdxtool export FILE|FOLDER --to sqlite OUT.sqlite [--codepage CP] [--quiet]\n"
     "pdxtool export FILE|FOLDER --to sql [--dialect sqlite|postgresql|mysql] [OUT.sql]\n"
     "                           [--codepage CP] [--quiet]\n",
     "Exports a table, or every table (*.db) of a folder: into a SQLite database\n"
     "(one SQL table per Paradox table, named as its file without the extension,\n"
     "replacing one of that name), or as an SQL script for SQLite, PostgreSQL or\n"
     "MySQL on standard output or into OUT.sql (CREATE TABLE, then INSERTs of many\n"
     "rows, or COPY for PostgreSQL; one transaction per table). Every record and\n"
     "every memo and BLOB value whole; money and BCD as exact decimals; the\n"
     "primary key as PRIMARY KEY. A table that cannot be read whole (a damaged\n"
     "one) is left out and named. A summary follows (on standard error when the\n"
     "script goes to standard output); --quiet leaves it and the progress out.\n"
     "Exit status 1 when any table failed.\n"},
    {"schema", "pdxtool schema FILE [--dialect sqlite|postgresql|mysql] [--codepage CP]\n",
     "Writes the CREATE TABLE statement of a table, as export writes it.\n"},
    {"check", "pdxtool check FILE [--repair [--dry-run]]\n",
     "Checks a table's integrity: the header against the file, the block chain\n"
     "forwards and backwards, the record and block counts, the free-block list,\n"
     "every memo and BLOB reference, a journal left by a crash, and for keyed\n"
     "tables the key order and the primary index FILE.px against the blocks. One\n"
     "line per problem, then exit status 1; \"ok\" and exit status 0 when there is\n"
     "none.\n"
     "--repair keeps the original as FILE.bak first (and FILE.px as FILE.px.bak),\n"
     "then mends the table: the journal played back, the chain linked through every\n"
     "block whose records can be read, the counts taken from it, the other blocks\n"
     "freed, memo references that name no value made blank; a keyed table's records\n"
     "put back in key order and its primary index built anew. No record that can be\n"
     "read is dropped (records with the same key are all kept, and named); a block\n"
     "that cannot be read is left out and named. Encrypted tables are not repaired.\n"
     "Lines that begin \"note:\" describe the table (a last block stored short, the\n"
     "change counters) and are no problem. On a table without problems --repair\n"
     "changes nothing. --dry-run says what --repair would change and writes nothing.\n"},
    {"codepages", "pdxtool codepages\n", "Lists the 118 language drivers and their code pages.\n"},
};

// FullHelp appends this after the usage lines. The text on the filter language describes what
// EngineFilter passes on and what FilterProblem explains, so a change in either belongs here too.
constexpr char kGeneralHelp[] =
    "Text is shown and read as UTF-8 and stored in the table's code page, which is\n"
    "taken from the header (language driver, then DOS code page) unless --codepage\n"
    "names it: a member name (pdxtool codepages lists all 118), a code page number\n"
    "such as 850 or cp1251.\n"
    "Values are written and read as dump shows them: dates 1996-06-30, times\n"
    "09:25:25.000, timestamps 1996-06-30 09:25:25.000, numbers 150400000 or 0.1.\n"
    "Loads and dumps that take over a second show their progress on standard\n"
    "error when it is a terminal.\n"
    "dump --where EXPR: only the records for which the filter EXPR is true.\n"
    "  EXPR    := operand { OP operand }, all OPs of one rank, left to right:\n"
    "             = <> < > <= >= AND OR XOR + -   (then * / bind tighter)\n"
    "  operand := FIELDNAME | [Field name] | FIELD('Field name') | 'text'\n"
    "             | 123 | -1.5 | TRUE | FALSE | NULL | FUNCTION(args) | ( EXPR )\n"
    "             | -[Field name] | -( EXPR ) | NOT comparison\n"
    "  A blank field named as FIELDNAME or [Field name] is NULL (Size = NULL);\n"
    "  FIELD() reads it as 0, FALSE or the empty text. Write an apostrophe in a\n"
    "  text as two: 'Larry''s'. NOT takes the comparison after it, up to AND, OR\n"
    "  or XOR, and gives NULL for NULL. Put brackets around each comparison\n"
    "  joined by AND or OR:\n"
    "    \"(Type = 'A') AND (Active = TRUE)\"\n"
    "    \"([Purge Date] > '1990-01-01') OR (Amount >= -1000)\"\n"
    "    \"NOT [Open Balance] = NULL\"\n"
    "    \"Name = 'Sk*'\"    (? and * in the right-hand text are wildcards unless\n"
    "                       --no-partial; --case-insensitive ignores case)\n"
    "  Dates, times and timestamps compare with texts in the forms dump prints\n"
    "  (or 30.06.1996).\n"
    "  Functions: TRUNC(number) ROUND(number) FRAC(number) STRTOINT(text)\n"
    "    STRTOFLOAT(text) INTTOSTR(integer) FLOATTOSTR(float) UPPER(text)\n"
    "    LOWER(text) TRIM(text) FIELD('Field name') POS(part, text)\n"
    "    POSSTR(part, text) POSTEXT(part, text) (ignoring case)\n"
    "    COPY(text, start, count) (positions count from 1)\n"
    "Exit status: 0 done, 1 failed, 2 the table ends before its header's record\n"
    "count (what could be read was written), 3 locate found nothing.\n";

// The pointer returned points into the constant table and stays valid for the whole run. Null
// means the name is no command, which the caller reports.
const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// A usage as it stands after "usage: ": its continuation lines indented
// to match.
std::string UnderUsage(const char* usage) {
  // Puts seven spaces, the width of "usage: ", after every newline but the last. The test at + 1 <
  // text.size() fails for a newline that ends the text, so no line of bare spaces is left behind
  // it. The search resumes just after the newline, inside the spaces it inserted, which hold no
  // newline themselves.
  std::string text = usage;
  for (size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size();
       at = text.find('\n', at + 1))
    text.insert(at + 1, "       ");
  return text;
}

// Builds the usage of every command under a single "usage: ". The first entry, recognised by its
// address, follows that word directly; the others start a new line and so need the seven spaces
// that UnderUsage gives only to continuation lines.
std::string FullHelp() {
  std::string text = "usage: ";
  for (const CommandHelp& c : kCommands)
    text += (&c == &kCommands[0] ? "" : "       ") + UnderUsage(c.usage);
  text += "       pdxtool COMMAND --help     pdxtool --version\n";
  text += kGeneralHelp;
  return text;
}

// The notes are added outside UnderUsage, so they start at the left margin.
std::string CommandUsage(const CommandHelp& c) { return "usage: " + UnderUsage(c.usage) + c.notes; }

// ---- command line ---------------------------------------------------------

struct CommandLine {
  // Used in messages, to point the user to this command's help.
  std::string command;
  // The first argument that is not an option. ParseCommandLine refuses a command line that leaves
  // it empty, so the Run functions can take it as given.
  std::string file;
  // The second file name of a command that takes one (export's output).
  std::string second;
  // Option names without their dashes, each with its values in the order given. A switch is stored
  // with one empty value, which is what makes Has answer true for it. No entry has an empty list:
  // wherever one is made, a value is pushed with it.
  std::map<std::string, std::vector<std::string>> options;

  // Gives the last value of the option, or null when it was not given. Calling back() depends on
  // the rule that an entry holds at least one value. The pointer is into this object and is good
  // as long as the option map is not changed. Options that may be repeated, --field and --value,
  // are read from the map directly instead.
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
  // Names without dashes. A name that is neither here nor among the switches is refused as
  // unknown.
  std::set<std::string> valued;
  // Lifts the refusal of a second use. A name that takes a value must stand in valued too: listed
  // here alone it would be refused as unknown before this set is looked at.
  std::set<std::string> repeatable;
  // A switch given as --name=VALUE is refused, and so is a switch given twice.
  std::set<std::string> switches;
  // Without it a second plain argument is refused as unexpected.
  bool second_file = false;
};

// Reads FILE and the options of one command.
bool ParseCommandLine(const std::vector<std::string>& args, const OptionSet& allowed,
                      CommandLine* cl, std::string* error) {
  // Starts at 1 because args[0] is the command itself, which is used here only in messages.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "--" or a word with one dash does not count as an option and goes on to the file name
    // cases below.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2), value;
      // Splits at the first equals sign only, so a value may hold others: "--where=Size = 3" gives
      // the name "where" and the value "Size = 3".
      size_t eq = name.find('=');
      bool inline_value = eq != std::string::npos;
      if (inline_value) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      // Switches are looked up first and do not touch the next argument. In "--exact orders.db"
      // the file name is therefore left for the next turn of the loop.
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
        // The next argument is taken as the value whatever it looks like, even when it begins with
        // dashes, so that a filter such as "-[Amount] > 5" or a negative number can be given.
        // Advancing i keeps it from being read again as an option or a file name.
        value = args[++i];
      }
      // The lookup creates the entry when the option is new, so an empty list means first use. The
      // test for a repeated option has to come before the push, which makes the list non-empty.
      auto& values = cl->options[name];
      if (!values.empty() && allowed.repeatable.count(name) == 0) {
        *error = "option --" + name + " given twice";
        return false;
      }
      values.push_back(value);
    } else if (cl->file.empty() && !a.empty()) {
      // An empty argument is not taken as a file name. It falls through to the refusal below,
      // shown as ''.
      cl->file = a;
    } else if (allowed.second_file && cl->second.empty() && !a.empty()) {
      cl->second = a;
    } else {
      *error = "unexpected argument '" + a + "'";
      return false;
    }
  }
  // Checked after the loop because FILE may stand before, between or after the options.
  if (cl->file.empty()) {
    *error = args[0] + " needs a FILE";
    return false;
  }
  return true;
}

// Leaves *cp without a value when the option is absent. Commands that open a table hand that on to
// Table::Open, so that the header can decide; create replaces it with ascii_ANSI.
bool CodePageOption(const CommandLine& cl, std::optional<ds::CP_TYPE>* cp, std::string* error) {
  const std::string* name = cl.Option("codepage");
  if (name == nullptr) return true;
  ds::CP_TYPE value;
  if (!ParseCodePageName(*name, &value)) {
    *error = "unknown code page '" + *name +
             "' (give a member name such as Paradox_intl_850, which pdxtool codepages lists, "
             "or a code page number such as 850 or cp1251)";
    return false;
  }
  *cp = value;
  return true;
}

// Sets TSV first, so a command line without --format has a defined result. The test for JSON reads
// *format after ParseTextFormat has accepted the name, so the two conditions must stay in this
// order. Load passes false for allow_json, since it has no JSON input.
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

// A command line that cannot be run: one line saying why, and where help is.
int UsageError(std::ostream& err, const std::string& command, const std::string& message) {
  // Returns 1 so that callers can write "return UsageError(...)". Statuses 2 and 3 have meanings
  // of their own and are not used for a bad command line. With an empty command the hint reads
  // "pdxtool --help" without a gap.
  err << "pdxtool: " << message << "\nTry 'pdxtool " << (command.empty() ? "" : command + " ")
      << "--help' for more information.\n";
  return 1;
}

// After writing to standard output: false, with a message, when the stream
// refused what it was given (a full disk, a closed pipe).
bool OutputWritten(std::ostream& out, std::ostream& err) {
  // Tells about what has reached the stream so far, so callers flush first: a full disk may show
  // only when the buffer is written out.
  if (out.good()) return true;
  // Copied before anything is written to err, because that write may itself change errno. Several
  // commands set errno to 0 before their output, so that a cause left by an earlier, unrelated
  // call is not named; with 0 the message simply gives no cause.
  const int cause = errno;
  err << "pdxtool: cannot write to standard output";
  if (cause != 0) err << ": " << std::strerror(cause);
  err << '\n';
  return false;
}

// Number of characters of a UTF-8 text, for aligning columns.
size_t TextWidth(std::string_view s) {
  // In UTF-8 the continuation bytes have the form 10xxxxxx, and every other byte starts a
  // character. Counting those others gives the number of code points: the two bytes C3 A9 of "é"
  // count as 1. The cast keeps the test independent of whether char is signed.
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

// A text already as wide as the column is returned whole, not cut, so a long name pushes its own
// row out of line and loses nothing. The spaces are counted from characters, not bytes, so names
// with accents still line up.
std::string PadRight(const std::string& s, size_t width) {
  size_t w = TextWidth(s);
  return w >= width ? s : s + std::string(width - w, ' ');
}

// Counts bytes, unlike PadRight, which is enough for the numbers and the "#" heading it is given
// here.
std::string PadLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Gives two digits in every case. For 0x4C the high half is 4 and the low half 12, which picks "4"
// and "C".
std::string Hex2(uint8_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[v >> 4] + kHex[v & 0x0F];
}

// What every command says after naming damage it met: how to mend it.
std::string RepairHint(const std::string& file) {
  // Begins with a space and has no newline, so that it can be added to the end of any message.
  return " (pdxtool check --repair " + file + " mends it)";
}

// The message that goes with exit status 2 of info and dump when the chain yields fewer records
// than the header counts.
std::string TableEndsEarly(const std::string& file, int64_t read, int64_t count) {
  return file + ": the table ends after " + std::to_string(read) + " of " +
         std::to_string(count) + " records" + RepairHint(file);
}

// The opposite case of TableEndsEarly: the chain holds more records than the header counts.
// Reading stops at the header's count, so the message says that the rest were not read.
std::string HeaderLagsChain(const std::string& file, int64_t count, int64_t past) {
  return file + ": the header counts " + std::to_string(count) + " records, its block chain holds " +
         std::to_string(past) + " more, which were not read" + RepairHint(file);
}

// Puts a comma wherever the digits still to come are a multiple of three. For 1234567 that holds
// at i = 1 (six left) and i = 4 (three left), giving 1,234,567; the test i > 0 keeps 123456 from
// starting with a comma. Meant for counts of zero or more, as a sign would be counted like a
// digit.
std::string Thousands(int64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// The progress of a long load or dump on standard error, when it is a
// terminal: from progress_after on, a line rewritten in place about five
// times a second, or as often as progress_after when that is shorter
// ("pdxtool: 120,000 of 1,000,000 records dumped (12%)"),
// cleared when the work ends so that nothing of it stays on the screen.
class Progress {
 public:
  // A null err_ is how progress is switched off: Tick then returns at once, and since nothing was
  // shown Clear does nothing either. A total of 0 means the number is not known beforehand. The
  // clock for the first delay starts here, so the object is made just before the work begins.
  Progress(std::ostream* err, const RunOptions& options, const char* verb, int64_t total)
      : err_(options.progress ? err : nullptr),
        after_(options.progress_after),
        verb_(verb),
        total_(total),
        start_(std::chrono::steady_clock::now()) {}
  // Takes the line off the screen on every way out of the scope, early returns included. Calling
  // Clear beforehand does no harm, because a second call finds nothing shown.
  ~Progress() { Clear(); }
  // A copy would have its own idea of what is on the screen, and its destructor would blank the
  // line again.
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Called for each record; looks at the clock every 1024 records (and at
  // the first, so that a short run with no delay shows too).
  void Tick(int64_t done) {
    // True for 1, 1025, 2049 and so on. The mask keeps the cost per record to one test, as reading
    // the clock for each record would slow a long run.
    if (err_ == nullptr || (done & 1023) != 1) return;
    const auto now = std::chrono::steady_clock::now();
    // Two waits: the first line waits for after_ from the start, later ones for the shorter of
    // after_ and 200 ms since the last line. With after_ at one second the line changes about five
    // times a second; with after_ at 0 every look at the clock writes. last_ holds no time until a
    // line was shown, hence the test of shown_ before it.
    if (now - start_ < after_ ||
        (shown_ && now - last_ < std::min(after_, std::chrono::milliseconds(200))))
      return;
    last_ = now;
    std::string line = "pdxtool: " + Thousands(done);
    // Without a known total the line has no percentage, which also keeps the division from meeting
    // a zero. With 120,000 done of 1,000,000 the integer division gives 12.
    if (total_ > 0)
      line += " of " + Thousands(total_) + " records " + verb_ + " (" +
              std::to_string(done * 100 / total_) + "%)";
    else
      line += std::string(done == 1 ? " record " : " records ") + verb_;
    // Remembers the longest line so far. A shorter line is padded to that width, or the end of the
    // earlier one would stay visible behind it.
    width_ = std::max(width_, line.size());
    *err_ << '\r' << line << std::string(width_ - line.size(), ' ') << std::flush;
    shown_ = true;
  }

  // Blanks the line and goes back to the left margin, so that whatever is written next starts on
  // an empty line. Commands call it before they write a message, since both use the error stream.
  void Clear() {
    if (!shown_) return;
    *err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    shown_ = false;
  }

 private:
  // Not owned; null when progress is off.
  std::ostream* err_;
  std::chrono::milliseconds after_;
  std::string verb_;
  int64_t total_;
  // last_ is meaningful only once shown_ is true.
  std::chrono::steady_clock::time_point start_, last_;
  // True while a line of ours stands on the terminal. It decides both whether Clear has work to do
  // and which of the two waits applies.
  bool shown_ = false;
  size_t width_ = 0;
};

// ---- codepages ---------------------------------------------------------------

int RunCodePages(std::ostream& out, std::ostream& err) {
  std::string text = "  #  Member                 Code page  Driver    Sort\n";
  // Turns each index into a member by a cast, which relies on the members being numbered from 0 to
  // kCpTypeCount - 1 without gaps.
  for (int i = 0; i < ds::kCpTypeCount; ++i) {
    auto cp = static_cast<ds::CP_TYPE>(i);
    const int page = ds::MemberCodePage(cp);
    // Several members can share one code page number. The star marks the one that a bare number
    // stands for, and the two spaces written for the others keep the next column in place.
    const bool preferred = ds::PreferredMember(page) == cp;
    text += PadLeft(std::to_string(i), 3) + "  " + PadRight(ds::CpTypeName(cp), 22) + " " +
            PadLeft(std::to_string(page), 9) + (preferred ? "* " : "  ") +
            PadRight(ds::LanguageDriverName(cp), 8) + "  " + Hex2(ds::SortOrderByte(cp)) + "\n";
  }
  text +=
      "* the member --codepage takes for a bare code page number (850 or cp850)\n";
  out << text;
  out.flush();
  return OutputWritten(out, err) ? 0 : 1;
}

// ---- info -----------------------------------------------------------------

// The product a file version comes from, as people name it.
std::string FormatName(uint8_t version) {
  // Versions outside the known ranges are shown by number instead of being put with the nearest
  // product. LevelOfVersion groups the same numbers by table level and treats the unknown ones
  // differently, so the two are not interchangeable.
  if (version == 3) return "Paradox 3";
  if (version == 4) return "Paradox 3.5";
  if (version >= 5 && version <= 9) return "Paradox 4";
  if (version == 10 || version == 11) return "Paradox 5";
  if (version == 12) return "Paradox 7";
  return "unknown (file version " + std::to_string(version) + ")";
}

// Writes all eight digits, leading zeros included, from the top four bits down. The shift variable
// must be signed: the loop ends when it passes 0 and becomes -4.
std::string Hex8(uint32_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s.push_back(kHex[(v >> shift) & 0xF]);
  return s;
}

// Takes either slash as a separator, on every platform. A bare file name gives ".", which JoinPath
// knows to leave out again.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Cuts at the last dot of the name, so "data/a.b.db" gives "a.b". The folder is removed first;
// otherwise a dot in a folder name could be taken for the extension's.
std::string StemOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Leaves out the folder "." so that files of the current folder are shown and opened by their bare
// names, and does not double a separator the folder already ends with.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// Changes A to Z only. The bytes of other UTF-8 characters are all above that range and pass
// unchanged, and the result does not depend on the locale, as that of tolower would.
std::string AsciiLowerText(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The memo file beside a table: its path, "missing" when the table has memo
// or BLOB fields and the file is not there, "none" when it needs none.
std::string MemoFileLine(const std::vector<FieldDesc>& fields, const std::string& path) {
  platform::Env* env = platform::Env::Default();
  const std::string memo = ds::PdxCompanionFile(env, path, ".mb");
  const bool needs = std::any_of(fields.begin(), fields.end(), [](const FieldDesc& f) {
    return CodecFor(f.type).IsBlob();
  });
  // Existence is tested first, so a memo file that is there is named even when no field needs one.
  // The field types decide only between "missing" and "none".
  if (env->FileExists(memo)) return memo;
  return needs ? memo + " (missing: memo and BLOB values cannot be read)" : std::string("none");
}

// The index files beside a table: its primary index (.px) and secondary
// indexes (.xNN/.yNN, .xgN/.ygN), by name.
std::string IndexFilesLine(const std::string& path) {
  platform::Env* env = platform::Env::Default();
  std::vector<platform::DirEntry> entries;
  const std::string folder = FolderOf(path);
  // A folder that cannot be listed is shown as having no index files; info goes on with the rest
  // of its report.
  if (!env->ListDirectory(folder, "*", &entries)) return "none";
  // Both names are compared in lower case, so ORDERS.PX is found beside orders.db.
  const std::string stem = AsciiLowerText(StemOf(path));
  std::vector<std::string> found;
  for (const auto& e : entries) {
    if (e.is_directory) continue;
    const std::string name = AsciiLowerText(e.name);
    // Wants the stem, then a dot, then at least one more character. The dot must follow the stem
    // directly: with the stem "orders" the file "orders2.px" begins with the right letters but has
    // "2" where the dot should be.
    if (name.size() <= stem.size() + 1 || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '.')
      continue;
    // After this point ext is lower case and not empty. Accepted are "px" and three-character
    // forms such as "x01", "y0a" or "xg0": x or y, then a digit or g, then a hexadecimal digit.
    // The casts to unsigned char are needed because the character tests are undefined for negative
    // values.
    const std::string ext = name.substr(stem.size() + 1);
    const bool index =
        ext == "px" || (ext.size() == 3 && (ext[0] == 'x' || ext[0] == 'y') &&
                        (std::isdigit(static_cast<unsigned char>(ext[1])) || ext[1] == 'g') &&
                        std::isxdigit(static_cast<unsigned char>(ext[2])));
    // Keeps the spelling found on the disk; the lower-case name served only for matching.
    if (index) found.push_back(JoinPath(FolderOf(path), e.name));
  }
  if (found.empty()) return "none";
  // A directory listing comes in no order that can be relied on, so the names are sorted to give
  // the same text each time.
  std::sort(found.begin(), found.end());
  std::string text;
  for (const std::string& f : found) text += (text.empty() ? "" : ", ") + f;
  return text;
}

// Whether a table looks whole without a walk of its chain: a file that
// holds every counted block whole and whose last block ends the chain (its
// next link 0). Counting what the chain yields reads every block; only a
// table that fails this look is walked. Leaves the handle before its first
// record.
bool ChainLooksWhole(ds::TPdxHandle* handle) {
  // Looks at the header, the file length and the last block only. A broken link in the middle of
  // the chain does not show here, so true means that a walk is not called for, not that one was
  // done.
  const ds::PdxFileHeader& fh = handle->PdxHeader()->TableHeader();
  if (fh.NumRecords == 0) return true;
  // The block number comes from the file and has to be in range before LoadBlock is asked for it.
  if (fh.BlockLast < 1 || fh.BlockLast > fh.NumBlocksTotal) return false;
  const int32_t length = handle->FileHandle()->Seek(0, platform::SeekOrigin::End);
  // Blocks are numbered from 1, so the offset of block NumBlocksTotal + 1 is where the last one
  // ends. With 10 blocks the file must reach at least to the place where an eleventh would start.
  // A negative length is a failed seek.
  if (length < 0 || length < handle->BlockOffset(fh.NumBlocksTotal + 1)) return false;
  const bool last = handle->LoadBlock(fh.BlockLast) && handle->NextBlock() == 0;
  // The look at the last block left that block cached and current. The reset puts the handle back
  // where the readers of this file expect to start.
  ds::PdxSetToBegin(handle);  // nothing cached that a walk did not number
  return last;
}

int RunInfo(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  std::optional<ds::CP_TYPE> named;
  std::string error;
  if (!CodePageOption(cl, &named, &error)) return UsageError(err, cl.command, error);
  std::unique_ptr<Table> table;
  if (!Table::Open(cl.file, /*writable=*/false, named, &table, &error)) {
    err << error << '\n';
    return 1;
  }
  const ds::PdxTableInfo& info = table->info();
  const HeaderCodePage& header = table->header_code_page();
  // Whether the table ends before its header's count, or its chain goes on
  // past it: walked only when the cheap look says it may.
  ds::TPdxHandle* const handle = table->handle();
  // The order of these steps matters, as all three use the same handle. The look comes first and
  // resets it; the count then walks the chain if the look failed; and asking for records past the
  // count reads on from where that walk stopped.
  const bool whole = ChainLooksWhole(handle);
  // A table that looks whole is credited with its header's count without reading it. Otherwise the
  // walk gives the number that can really be reached, for example 60 of 100, which adds a line to
  // the report and turns the exit status into 2.
  const int64_t readable = whole ? info.RecordCount : table->CountReadableRecords();
  // A chain that goes on past the header's count (the header lags it):
  // the scan above ended at the last counted record, whose block is cached.
  const int64_t past =
      !whole && readable == info.RecordCount ? handle->RecordsPastCount() : 0;
  // The report is gathered here and written in one piece near the end, so standard output gets
  // nothing until all of it has been worked out.
  std::string text;
  auto line = [&text](const char* key, const std::string& value) {
    text += key;
    text += ": ";
    text += value;
    text += '\n';
  };
  line("File", cl.file);
  line("Format", FormatName(info.FileVersionID));
  line("Version class", std::to_string(info.VersionClass));
  line("FileVersionID", std::to_string(info.FileVersionID));
  line("Record size", std::to_string(info.RecordSize));
  line("Header size", std::to_string(info.HeaderSize));
  line("Block size", std::to_string(info.BlockSize));
  line("Record count", std::to_string(info.RecordCount));
  // Shown only for a short table, so the extra line is itself the sign that something is missing.
  if (readable < info.RecordCount)
    line("Readable records",
         std::to_string(readable) + " (the table ends after " + std::to_string(readable) +
             " of " + std::to_string(info.RecordCount) + " records)");
  if (past > 0)
    line("Records past the count",
         std::to_string(past) + " (the header lags its block chain, which holds them)");
  line("Blocks used", std::to_string(info.NumBlocksUsed));
  line("Blocks total", std::to_string(info.NumBlocksTotal));
  line("First block", std::to_string(info.BlockFirst));
  line("Last block", std::to_string(info.BlockLast));
  line("First free block", std::to_string(info.FreeBlockFirst));
  line("Max blocks", std::to_string(info.MaxBlocks));
  line("Auto-increment counter", std::to_string(info.AutoInc));
  line("DOS code page", std::to_string(info.DosCodePage));
  line("Language driver", header.driver.empty() ? std::string("(none)") : header.driver);
  line("Sort order", Hex2(header.sort_order));
  line("Code page", std::string(ds::CpTypeName(table->code_page())) + " (" +
                        std::to_string(table->text().CodePage()) + ", " +
                        (table->code_page_source() == "named"
                             ? std::string("named on the command line")
                         : table->code_page_source() == "default"
                             ? std::string("the default: the header names none")
                             : "from the " + table->code_page_source()) +
                        ")");
  // A key of 0 is how the header marks a table that is not encrypted.
  const uint32_t key = table->handle()->PdxHeader()->CryptKey();
  line("Encrypted", key == 0 ? std::string("no")
                             : "yes (key " + Hex8(key) + " in the header; read, never written)");
  // The closing bracket is added where the line is written, since a table without a key gets other
  // words instead. The loop is bounded by the number of fields as well, because the key count is
  // read from the file and may be larger.
  std::string keys = std::to_string(info.KeyFields);
  for (int i = 0; i < info.KeyFields && i < static_cast<int>(table->fields().size()); ++i)
    keys += (i == 0 ? " (" : ", ") + table->fields()[static_cast<size_t>(i)].name;
  line("Key fields", info.KeyFields > 0 ? keys + ")" : std::string("none (not keyed)"));
  line("Memo file", MemoFileLine(table->fields(), cl.file));
  line("Index files", IndexFilesLine(cl.file));
  line("Fields", std::to_string(table->fields().size()));

  const auto& fields = table->fields();
  // Starts at 4, the width of the heading "Name", so that the column is never narrower than its
  // title.
  size_t name_width = 4;
  for (const FieldDesc& f : fields) name_width = std::max(name_width, TextWidth(f.name));
  // The column is as wide as the largest field number: 9 fields need one place, 12 fields two.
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
    // For a BCD field the number of decimal places is kept apart from the size, so it gets a note
    // of its own.
    if (f.type == platform::ftBCD) text += "  (" + std::to_string(f.dec) + " decimal places)";
    text += '\n';
  }
  // The key and the index files.
  ds::TPdxHandle* h = table->handle();
  if (info.KeyFields == 0) {
    line("Key fields", "none");
  } else {
    std::string names;
    // Bounded by both the key count and the number of fields, as the count comes from the file and
    // is used here as an index.
    for (int k = 0; k < info.KeyFields && k < static_cast<int>(fields.size()); ++k)
      names += (k > 0 ? ", " : "") + fields[static_cast<size_t>(k)].name;
    line("Key fields", std::to_string(info.KeyFields) + " (" + names + ")");
    const std::string px = ds::PdxCompanionFile(platform::Env::Default(), cl.file, ".px");
    const size_t slash = px.find_last_of("/\\");
    const std::string px_name = slash == std::string::npos ? px : px.substr(slash + 1);
    // The index's header alone: its entries against the blocks are for
    // check, which reads them all.
    ds::TPdxIndexSearch index;
    // Without an index file the state is set to OK and Open is not called; the null handle is then
    // caught by the first branch below. That branch has to stay first, or a missing index would be
    // described as one without levels.
    const ds::DsResult state =
        h->KeyFileHandle() == nullptr ? ds::RES_OK : index.Open(h->KeyFileHandle(), h->KeyOrder());
    if (h->KeyFileHandle() == nullptr) {
      line("Primary index", "missing (" + px_name + "): the table can be read, not changed");
    } else if (state == ds::RES_INDEXOUTOFDATE) {
      line("Primary index", px_name + ", out of date: the table can be read, not changed");
    } else if (state != ds::RES_OK) {
      line("Primary index", px_name + ": " + ds::DsResultMessage(state));
    } else {
      // A negative number means the count is not to be had, and the part in brackets is left out.
      const int64_t data_blocks = index.LevelOneEntries();
      line("Primary index", px_name + ", " + std::to_string(index.Levels()) +
                                (index.Levels() == 1 ? " level, " : " levels, ") +
                                std::to_string(index.AllEntries()) +
                                (index.AllEntries() == 1 ? " entry" : " entries") +
                                (data_blocks < 0 ? std::string()
                                                 : " (" + std::to_string(data_blocks) +
                                                       " for the data blocks)"));
    }
  }
  std::string secondary;
  for (const std::string& f : h->SecondaryIndexFiles()) secondary += (secondary.empty() ? "" : ", ") + f;
  line("Secondary index files",
       secondary.empty() ? std::string("none")
                         : secondary + " (not kept up to date: the table can be read, not changed)");
  out << text;
  out.flush();
  if (!OutputWritten(out, err)) return 1;
  // The whole report has been written by now. Status 2 says that the table is damaged, while
  // status 1 is kept for a report that could not be made or written.
  if (readable < info.RecordCount) {
    err << TableEndsEarly(cl.file, readable, info.RecordCount) << '\n';
    return 2;
  }
  if (past > 0) {
    err << HeaderLagsChain(cl.file, info.RecordCount, past) << '\n';
    return 2;
  }
  return 0;
}

// ---- dump and locate -------------------------------------------------------

// Writes records of a table in one of the text formats: the line of field
// names first, then one row per record image. dump and locate both write
// through it.
// TSV goes through TsvRows, which writes each field straight from the
// record image.
class RecordPrinter {
 public:
  // Writes the line of field names at once, so the printer is made only after the table, the
  // filter and the first checks have passed. Otherwise a refused filter would leave a heading on
  // the output. One of tsv_ and writer_ is set here and stays so; the other methods choose by
  // tsv_.
  RecordPrinter(Table* table, TextFormat format, std::ostream* out)
      : table_(table), out_(out) {
    for (const FieldDesc& f : table->fields()) names_.push_back(f.name);
    if (format == TextFormat::kTsv) {
      tsv_ = std::make_unique<TsvRows>(table, out);
      tsv_->Begin(names_);
      return;
    }
    writer_ = NewRecordWriter(format, out);
    cells_.resize(names_.size());
    writer_->Begin(names_);
  }

  // Writes the record image as a row; false, with the reason in *error and
  // nothing written, when a field cannot be read (recno names the record).
  bool Print(const uint8_t* record, int64_t recno, std::string* error) {
    // Row tells in failed which field could not be read, and the message takes its name from
    // names_, which has the same order as the table's fields.
    if (tsv_) {
      size_t failed = 0;
      if (tsv_->Row(record, &failed, error)) return true;
      *error = table_->path() + ": record " + std::to_string(recno) + ", field " +
               names_[failed] + ": " + *error;
      // The rows before this one are pushed out first, so that on a shared terminal the message
      // comes after them.
      out_->flush();
      return false;
    }
    // Fills every cell before the writer sees any. A field that cannot be read therefore leaves no
    // half-written row. The cells are reused from record to record.
    for (size_t i = 0; i < cells_.size(); ++i) {
      if (!table_->ReadCell(record, i, &cells_[i], error)) {
        *error = table_->path() + ": record " + std::to_string(recno) + ", field " + names_[i] +
                 ": " + *error;
        out_->flush();
        return false;
      }
    }
    writer_->Row(cells_);
    return true;
  }

  // Closes the output and is called once, after the last row. The callers skip it when a Print has
  // failed.
  void End() {
    if (tsv_)
      tsv_->End();
    else
      writer_->End();
  }

 private:
  // Neither the table nor the stream is owned; both must outlive the printer.
  Table* table_;
  std::ostream* out_;
  // Null for the other formats, which makes it the mark of which path is in use.
  std::unique_ptr<TsvRows> tsv_;
  std::unique_ptr<RecordWriter> writer_;
  std::vector<std::string> names_;
  // One per field, and empty for TSV, which does not go through cells.
  std::vector<Cell> cells_;
};

// Opens the table named on the command line for reading, in the code page
// and output format the options name. False after reporting the failure
// (*status holds the exit status).
bool OpenForReading(const CommandLine& cl, std::ostream& err, std::unique_ptr<Table>* table,
                    TextFormat* format, int* status) {
  // Reads the options before it touches the file, so a mistyped option is reported even when the
  // table does not exist. Whenever the result is false, *status is set and the message is written,
  // and the caller just returns it.
  std::optional<ds::CP_TYPE> named;
  std::string error;
  if (!CodePageOption(cl, &named, &error) || !FormatOption(cl, true, format, &error)) {
    *status = UsageError(err, cl.command, error);
    return false;
  }
  if (!Table::Open(cl.file, /*writable=*/false, named, table, &error)) {
    err << error << '\n';
    *status = 1;
    return false;
  }
  (*table)->set_exact_money(cl.Has("exact"));
  return true;
}

// Text of the table (UTF-8) as the engine compares it: the table's bytes
// through the member's conversion to the ANSI code page, shown as UTF-8.
// False when the text has a character the table's code page lacks.
bool EngineView(const Table& table, std::string_view text, std::string* view, std::string* error) {
  // Characters that the ANSI code page lacks are replaced here in the same way as in the records
  // the engine reads. A search text with such a character therefore still has the form of the
  // stored text, which it would not have if the user's own spelling were handed over.
  std::string native;
  char32_t missing = 0;
  // A character reported as U+FFFD stands for input that was not valid UTF-8 at all; any other is
  // a real character without a place in the code page, and is named to the user.
  if (!table.text().FromUtf8(text, &native, &missing)) {
    *error = missing == 0xFFFD ? std::string("is not UTF-8")
                               : "has a character the table's code page (" +
                                     std::to_string(table.text().CodePage()) +
                                     ") lacks: " + ds::DescribeChar(missing);
    return false;
  }
  // At this point the bytes are still in the table's code page although the type says ANSI.
  // ConvertBytes then maps them in place, one byte for one, so the length stays the same.
  platform::AnsiString ansi(native.data(), native.size());
  ds::ConvertBytes(ds::NativeToAnsiTable(table.code_page()), ansi.data(),
                   static_cast<int32_t>(ansi.size()));
  *view = platform::AnsiToUtf8(ansi);
  return true;
}

// The filter with each quoted text in the form the engine compares: the
// engine reads the table's text through its ANSI code page, so the texts of
// the filter go the same way.
bool EngineFilter(const Table& table, const std::string& expr, std::string* out,
                  std::string* error) {
  // For "Name = 'Sk*'" the part up to and including the first apostrophe is copied, Sk* goes
  // through EngineView, and the closing apostrophe is added. A doubled apostrophe needs no case of
  // its own: 'Larry''s' is seen as two texts side by side, Larry and s, and comes out with both
  // inner apostrophes in place.
  out->clear();
  size_t i = 0;
  while (i < expr.size()) {
    size_t open = expr.find('\'', i);
    if (open == std::string::npos) {
      out->append(expr, i, std::string::npos);
      break;
    }
    size_t close = expr.find('\'', open + 1);
    // A text without its closing apostrophe runs to the end of the filter. None is added below, so
    // the parser gets to see, and refuse, what the user wrote.
    if (close == std::string::npos) close = expr.size();
    out->append(expr, i, open + 1 - i);
    std::string literal = expr.substr(open + 1, close - open - 1), view;
    if (!EngineView(table, literal, &view, error)) {
      *error = "the text '" + literal + "' " + *error;
      return false;
    }
    *out += view;
    if (close < expr.size()) out->push_back('\'');
    // For an unclosed text this is past the end of the filter, which ends the loop.
    i = close + 1;
  }
  return true;
}

// Why the engine refused a filter, from its parser: where the text stops
// parsing, or the field that FIELD() names and the table lacks.
std::string FilterProblem(ds::TPdxHandle* h, const std::string& expr) {
  // The cases go from the most particular to the most general, and the first that fits wins.
  // Expects that a parse or an evaluation was just refused, as the last message is given without
  // any further test.
  ds::TDsDbParser* parser = h->Parser();
  auto caret = [&expr](uint32_t offset) {
    // The offset counts characters; the line under the text counts them too.
    std::string line = "\n  " + expr + "\n  ";
    // Offset counts characters while expr is UTF-8, so the marker is moved one place for each byte
    // that starts a character. An offset beyond the text stops at its end.
    size_t chars = 0;
    for (size_t k = 0; k < expr.size() && chars < offset; ++k)
      if ((static_cast<uint8_t>(expr[k]) & 0xC0) != 0x80) ++chars;
    line += std::string(chars, ' ') + "^";
    return line;
  };
  // With no prepared parser there is nothing to point at. The empty text tells InstallFilter to
  // show the engine's message alone.
  if (parser == nullptr || !parser->Prepared()) return "";
  const int32_t problem = parser->ProblemToken();
  // Zero or more is the token at which parsing stopped; a negative number means the text did parse
  // and fails for another reason, which is dealt with after this block.
  if (problem >= 0) {
    uint32_t offset = 0, length = 0;
    parser->TokenPlace(problem, &offset, &length);
    // The parser counts from 0, people from 1.
    const std::string at = " (at character " + std::to_string(offset + 1) + ")";
    const ds::DsExprData& token = parser->Token(problem);
    // The ANSI form has one byte per character, so the parser's offset and length can be used on
    // it directly; on the UTF-8 text they would go wrong after the first character that is not
    // ASCII. The start is limited because a problem may lie at the very end.
    std::string word = platform::AnsiToUtf8(
        platform::Utf8ToAnsi(expr).substr(std::min<size_t>(offset, expr.size()), length));
    // Stands before the other cases, so that a blank filter is not told that it ends too early.
    if (expr.find_first_not_of(" \t\r\n") == std::string::npos) return "the filter is empty";
    // A problem at the last token means that something is still missing there.
    if (problem + 1 == parser->TokenCount())
      return "the filter ends where an operand or a closing bracket is expected" + at +
             caret(offset);
    // Only a word that begins like a name is reported as an unknown field or function. Other
    // unknown tokens, such as a stray sign, are called out of place further down.
    if (token.ExprType == ds::edUnknown && !word.empty() &&
        ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z') ||
         word[0] == '_' || word[0] == '$'))
      return "'" + word + "' is not a field of the table, nor a function" + at + caret(offset);
    const ds::DsExprType kind = token.ExprType;
    // Looks at the token before the problem. A minus followed by a bare field name, as in
    // "-Amount", gets a hint on the accepted forms, "-[Amount]" or "-(Amount)".
    if (problem > 0 && parser->Token(problem - 1).ExprType == ds::edMINUS &&
        (kind == ds::edDataField || kind == ds::edFunction || kind == ds::edVariable ||
         kind == ds::edString || kind == ds::edBool || kind == ds::edNull || kind == ds::edMINUS))
      return "a minus sign stands before a number, a [bracketed field name] or a (bracketed "
             "expression)" + at + caret(offset);
    if (kind == ds::edString)
      return "the text " + word + " is out of place" + at + caret(offset);
    return "'" + word + "' is out of place" + at + caret(offset);
  }
  // It parses: FIELD('name') with a name the table lacks reads as nothing.
  for (int32_t i = 0; i + 2 < parser->TokenCount(); ++i) {
    // Looks for three tokens in a row: the function FIELD, an opening bracket, a text. The loop
    // stops two before the end so that both later tokens exist.
    const ds::DsExprData& t = parser->Token(i);
    if (t.ExprType != ds::edFunction || t._func == nullptr ||
        !platform::AnsiSameText(t._func->Name, platform::AsAnsi("FIELD")))
      continue;
    const ds::DsExprData& arg = parser->Token(i + 2);
    if (parser->Token(i + 1).ExprType != ds::edOpenBracket || arg.ExprType != ds::edString)
      continue;
    // Such a name does not stop the parser, so it has to be looked for here; otherwise the user
    // would get the general message below.
    if (h->Header()->FindField(arg._string) == nullptr) {
      uint32_t offset = 0, length = 0;
      parser->TokenPlace(i + 2, &offset, &length);
      return "FIELD('" + platform::AnsiToUtf8(arg._string) + "'): the table has no such field" +
             " (at character " + std::to_string(offset + 1) + ")" + caret(offset);
    }
  }
  // Reached when the filter parses and names no field that is lacking, which leaves values that
  // cannot be worked out together.
  return "it does not give true or false: a comparison of values that do not go together "
         "(a text with a number, a date with a text that is no date), NOT of something that is "
         "not true or false, a division by zero, or conditions joined without brackets";
}

// Installs the filter of --where on the table's search handle. The engine
// refuses an expression that does not evaluate by raising its "Invalid
// filter expression." error; the message then says where it goes wrong.
ds::TPdxHandle* InstallFilter(Table* table, const std::string& expr,
                              platform::TFilterOptions options, std::ostream& err) {
  // Null means that the filter was refused and the reason is already on err. Otherwise the handle
  // returned is the one to read from: the filter is set on the search handle, so reading through
  // another one would not apply it.
  std::string error, engine_expr;
  ds::TPdxHandle* h = table->search_handle(&error);
  if (h == nullptr) {
    err << error << '\n';
    return nullptr;
  }
  if (!EngineFilter(*table, expr, &engine_expr, &error)) {
    err << "pdxtool: --where: " << error << '\n';
    return nullptr;
  }
  ds::DsResult res;
  try {
    // Both ways a filter can be refused here, the engine's exception and the one thrown below, end
    // in the same handler and so give the same kind of message.
    res = ds::PdxSetFilter(h, engine_expr, options);
    // The engine tries the filter on the active record, where a blank field
    // is NULL and "NULL = anything" holds or not without looking at the
    // other side: a text that no date reads as would pass. Tried again with
    // blank fields as values, such a filter does not evaluate.
    if (res == ds::RES_OK && h->Parser() != nullptr &&
        h->Parser()->EvaluateBlanksAsValues().ExprType == ds::edUnknown)
      throw platform::Exception(ds::SInvalidFilterExpression);
  } catch (const platform::Exception& e) {
    // Takes engine_expr, not the user's text, because the parser's offsets are places in what it
    // was given.
    std::string why = FilterProblem(h, engine_expr);
    std::string message = e.Message();
    // Drops the final full stop so that the explanation can follow a colon: "Invalid filter
    // expression: 'Foo' is not a field of the table, nor a function".
    if (!why.empty() && !message.empty() && message.back() == '.') message.pop_back();
    err << "pdxtool: --where: " << message;
    if (!why.empty()) err << ": " << why;
    err << '\n';
    return nullptr;
  }
  // A refusal that came back as a result, not as an exception, has nothing to do with the wording
  // of the filter, so it is reported against the table.
  if (res != ds::RES_OK) {
    err << table->path() << ": " << ds::DsResultMessage(res) << '\n';
    return nullptr;
  }
  return h;
}

// After a reader answered RES_EOF: the records the walk got through, which
// is fewer than the header's count when the block chain ends early (the
// walk stops at the record it could not reach).
int64_t RecordsWalked(ds::TPdxHandle* h) {
  // With a count of 100 and the walk stopped at record 61, the answer is 60. A position outside 1
  // to count means that the walk went through to its end, and the count itself is given.
  const int32_t count = h->RecCount();
  const int32_t at = h->CurrentRec();
  return at >= 1 && at <= count ? at - 1 : count;
}

int RunDump(const CommandLine& cl, std::ostream& out, std::ostream& err,
            const RunOptions& run) {
  const std::string* where = cl.Option("where");
  // Refused rather than ignored: without a filter these switches would have no effect, and the
  // user would not be told.
  if (where == nullptr && (cl.Has("case-insensitive") || cl.Has("no-partial")))
    return UsageError(err, cl.command, "--case-insensitive and --no-partial go with --where");
  std::unique_ptr<Table> table;
  TextFormat format;
  int status;
  if (!OpenForReading(cl, err, &table, &format, &status)) return status;
  ds::TPdxHandle* h = table->handle();
  if (where != nullptr) {
    platform::TFilterOptions options;
    if (cl.Has("case-insensitive")) options += platform::foCaseInsensitive;
    if (cl.Has("no-partial")) options += platform::foNoPartialCompare;
    // From here on h is the filtered handle, and the loop below works the same with either.
    // Installing the filter comes before the printer is made, as that writes the heading.
    h = InstallFilter(table.get(), *where, options, err);
    if (h == nullptr) return 1;
  }

  // Cleared so that a failed write below is not explained by an error number left over from
  // opening the table.
  errno = 0;
  RecordPrinter printer(table.get(), format, &out);
  // At least one byte, so that data() is a usable address even if the header gives a record size
  // of 0.
  std::vector<uint8_t> record(static_cast<size_t>(std::max(table->record_size(), 1)));
  std::string error;
  ds::IRecProps props;
  // With a filter the number of records that will match is not known, so 0 is passed and the
  // progress line shows a plain count.
  Progress progress(&err, run, "dumped", where == nullptr ? h->RecCount() : 0);
  // A chain that ends before the header's count: the records before are
  // dumped, and the shortfall said below.
  int64_t damaged_after = -1;
  // n counts the records received and serves the progress line only; messages and rows use the
  // record number that the engine gives in props.
  for (int64_t n = 1;; ++n) {
    ds::DsResult res = ds::PdxGetNextRecord(h, record.data(), &props);
    if (res == ds::RES_EOF) break;
    if (res == ds::RES_DAMAGEDTABLE) {
      // The position is taken here as the last record read. At a normal end of file RecordsWalked
      // works from the record after it and subtracts one, so the two must not be mixed.
      damaged_after = h->CurrentRec();
      break;
    }
    progress.Tick(n);
    if (res != ds::RES_OK) {
      // Rows already written are flushed and the progress line is removed before the message,
      // which keeps the three apart on a terminal.
      out.flush();
      progress.Clear();
      err << cl.file << ": ";
      // Zero means that the engine blames no particular block, and the repair hint is then left
      // out as well.
      if (h->FailedBlock() > 0) err << "block " << h->FailedBlock() << ": ";
      err << ds::DsResultMessage(res);
      if (h->FailedBlock() > 0) err << RepairHint(cl.file);
      err << '\n';
      return 1;
    }
    if (!printer.Print(record.data(), props.RecNum, &error)) {
      progress.Clear();
      err << error << '\n';
      return 1;
    }
    // Tested after every row, so that a dump into a closed pipe or a full disk ends there and does
    // not read the rest of the table. The result of OutputWritten is not needed, as the stream is
    // known to have failed.
    if (!out.good()) {
      progress.Clear();
      OutputWritten(out, err);
      return 1;
    }
  }
  // Also reached when the chain broke off, so the output is closed properly around the records
  // that could be read.
  printer.End();
  progress.Clear();
  if (!OutputWritten(out, err)) return 1;
  // Compared with the header's count whether or not a filter was set: it is the number of records
  // passed over, not of rows written.
  const int64_t walked = damaged_after >= 0 ? damaged_after : RecordsWalked(h);
  if (walked < h->RecCount()) {
    err << TableEndsEarly(cl.file, walked, h->RecCount()) << '\n';
    return 2;
  }
  // Asked only after the walk has ended, because it looks on from the handle's present position.
  if (const int64_t past = h->RecordsPastCount(); past > 0) {
    err << HeaderLagsChain(cl.file, h->RecCount(), past) << '\n';
    return 2;
  }
  return 0;
}

// Splits FIELD;FIELD... into the fields it names, each name trimmed of blanks
// and matched as the engine matches field names (ignoring case, first match).
bool KeyFields(const std::string& list, const std::vector<FieldDesc>& fields,
               std::vector<size_t>* keys, std::string* error) {
  size_t start = 0;
  // The test is "less or equal" so that an empty last part is seen too. For "a;" the second turn
  // starts at 2, the length, finds an empty name and reports it; for "a" the next start is 2, past
  // the length of 1, and the loop ends.
  while (start <= list.size()) {
    // When no separator is left, find gives the largest value there is, and min turns it into the
    // end of the list.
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
    // Keeps the order of the list, which is the order the --value options are matched in.
    keys->push_back(static_cast<size_t>(it - fields.begin()));
  }
  return true;
}

int RunLocate(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  const std::string* key_list = cl.Option("key");
  auto values = cl.options.find("value");
  // Read from the map itself, not through Option, since that gives only the last of several
  // values.
  if (key_list == nullptr || values == cl.options.end())
    return UsageError(err, cl.command, "locate needs --key and --value");
  std::unique_ptr<Table> table;
  TextFormat format;
  int status;
  if (!OpenForReading(cl, err, &table, &format, &status)) return status;
  const std::vector<FieldDesc>& fields = table->fields();

  std::vector<size_t> keys;
  std::string error;
  // Needs the table open, because the names are matched with its fields, yet it is still reported
  // as a usage error.
  if (!KeyFields(*key_list, fields, &keys, &error)) return UsageError(err, cl.command, error);
  if (keys.size() != values->second.size())
    return UsageError(err, cl.command, std::to_string(keys.size()) + " key field" +
                               (keys.size() == 1 ? "" : "s") + " but " +
                               std::to_string(values->second.size()) + " value" +
                               (values->second.size() == 1 ? "" : "s"));

  // Each value is read as load reads a value of its field, then handed to
  // the engine in the form its field compares with.
  const bool partial = cl.Has("partial");
  TextPage page{&table->text()};
  std::string names;
  std::vector<platform::Variant> key_values;
  for (size_t k = 0; k < keys.size(); ++k) {
    // A copy, so that the size can be raised for a pattern without changing the table's own
    // description.
    FieldDesc field = fields[keys[k]];
    // A pattern may be longer than the texts it matches.
    if (partial && field.type == platform::ftString) field.size = 255;
    std::string value_form;
    platform::Variant key;
    // Uses the same parser as load, so a value is accepted in the same form and refused with the
    // same words as it would be there.
    if (!CodecFor(field.type).Parse(values->second[k], field, page, &value_form, &error)) {
      err << "pdxtool: key " << field.name << ": " << error << '\n';
      return 1;
    }
    if (!KeyValue(field, value_form, table->code_page(), &key)) {
      err << "pdxtool: key " << field.name << ": a field of type "
          << platform::FieldTypeName(field.type) << " cannot be searched\n";
      return 1;
    }
    std::string engine_name;
    // The engine compares field names in its own view of the text, like values. A name that cannot
    // be converted is passed as it stands, and the engine decides whether it fits.
    if (!EngineView(*table, field.name, &engine_name, &error)) engine_name = field.name;
    if (k > 0) names += ';';
    names += engine_name;
    key_values.push_back(std::move(key));
  }
  platform::TLocateOptions options;
  if (cl.Has("case-insensitive")) options += platform::loCaseInsensitive;
  if (partial) options += platform::loPartialKey;

  ds::TPdxHandle* h = table->search_handle(&error);
  if (h == nullptr) {
    err << error << '\n';
    return 1;
  }
  // A single key goes over as a plain value and several as an array of values, the two forms in
  // which a locate takes its keys. The move leaves key_values empty, and it is not used again.
  platform::Variant key =
      key_values.size() == 1 ? key_values[0] : platform::Variant(std::move(key_values));
  ds::DsResult res = ds::PdxLocate(h, names, key, options);
  // The index did not describe the table: the answer is the scan's.
  if (h->IndexSearchState() != ds::RES_OK)
    err << cl.file << ": the primary index does not describe the table: the table was "
        << "searched without it" << RepairHint(cl.file) << '\n';
  std::vector<uint8_t> record(static_cast<size_t>(std::max(table->record_size(), 1)));
  ds::IRecProps props;
  // Reading the found record can itself meet damage, which is why the test for damage comes after
  // this and not right after the search.
  if (res == ds::RES_OK) res = ds::PdxGetRecord(h, record.data(), &props);
  // A chain that ends before the header's count hides records: not found
  // among those read, and the damage said.
  const bool met_damage = res == ds::RES_DAMAGEDTABLE;
  // Turns damage into "not found" so that the exit status is 3: no such record was seen. The
  // messages below say that some could not be looked at.
  if (met_damage) res = ds::RES_RECORDNOTFOUND;
  if (res == ds::RES_RECORDNOTFOUND) {
    err << ds::DsResultMessage(res) << '\n';
    // A chain that ends before the header's count hides records from the
    // search; a table that looks whole is not walked to tell.
    const bool whole = !met_damage && ChainLooksWhole(h);
    // The full walk is made only when the table has already shown damage or does not look whole,
    // so an ordinary miss on a large table stays quick. The question about records past the count
    // depends on this walk having just ended.
    const int64_t chain = whole ? h->RecCount() : h->ChainRecordCount();
    if (chain < h->RecCount())
      err << cl.file << ": the table is damaged: its block chain holds " << chain << " of the "
          << h->RecCount() << " records its header counts, the others were not searched"
          << RepairHint(cl.file) << '\n';
    else if (const int64_t past = whole ? 0 : h->RecordsPastCount(); past > 0)
      err << HeaderLagsChain(cl.file, h->RecCount(), past) << '\n';
    return 3;
  }
  if (res != ds::RES_OK) {
    err << ds::DsResultMessage(res) << '\n';
    return 1;
  }
  errno = 0;
  RecordPrinter printer(table.get(), format, &out);
  if (!printer.Print(record.data(), props.RecNum, &error)) {
    err << error << '\n';
    return 1;
  }
  printer.End();
  return OutputWritten(out, err) ? 0 : 1;
}

// ---- create ---------------------------------------------------------------

struct NewField {
  // As typed by the user, in UTF-8. After creation it is compared with what the table gives back.
  std::string name;
  // The name in the table's code page, and whether the engine, which
  // converts names from the ANSI code page, cannot store it as such.
  std::string native_name;
  bool rewrite_name = false;
  char letter = 0;
  platform::TFieldType type = platform::ftUnknown;
  int size = 0;  // alpha and bytes: bytes; BCD: decimal places
};

// The field types the engine creates, by Paradox type letter.
bool CreatableType(char letter, platform::TFieldType* type) {
  // Letters are matched as capitals only, so "a" is an unknown type. *type is not written when the
  // result is false.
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
    case 'M':
      *type = platform::ftMemo;
      break;
    case 'B':
      *type = platform::ftBlob;
      break;
    case 'F':
      *type = platform::ftFmtMemo;
      break;
    case 'O':
      *type = platform::ftParadoxOle;
      break;
    case 'G':
      *type = platform::ftGraphic;
      break;
    default:
      return false;
  }
  return true;
}

// The lowest table level whose format has a field type, and the type's
// name: alpha, number, money, date and short integer date from the first
// format (level 3); memo and BLOB types came with level 4; long integer,
// BCD, logical, time, timestamp, auto-increment and bytes with level 5.
int LowestLevel(char letter, const char** name) {
  // Used to refuse a field the chosen level does not have: with --level 4 a long integer, which
  // needs 5, is refused before a file is made. Memo and BLOB letters take the default of 4.
  switch (letter) {
    case 'A': *name = "alpha"; return 3;
    case 'N': *name = "number"; return 3;
    case '$': *name = "money"; return 3;
    case 'D': *name = "date"; return 3;
    case 'S': *name = "short integer"; return 3;
    case 'I': *name = "long integer"; return 5;
    case '#': *name = "BCD"; return 5;
    case 'L': *name = "logical"; return 5;
    case 'T': *name = "time"; return 5;
    case '@': *name = "timestamp"; return 5;
    case '+': *name = "auto-increment"; return 5;
    case 'Y': *name = "bytes"; return 5;
    default: *name = "?"; return 4;
  }
}

// Bytes a field of the type takes in a record, as Paradox lays it out.
int RecordBytes(const NewField& f) {
  // Adds up to the record size that create checks against the block size. For A20, N and L that is
  // 20 + 8 + 1 = 29. A BCD field takes 17 bytes whatever its decimal places, as its size says
  // nothing about the space it needs.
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
    case 'M':
    case 'B':
    case 'F':
    case 'O':
    case 'G':
      // The inline part, then the value's address, length and modification
      // number.
      return f.size + 10;
    // The inline part of 10 bytes thus gives 20. RunCreate passes this sum to the engine for memo
    // and BLOB fields, and RunCreateLike subtracts the 10 again.
    default:
      return 0;
  }
}

// The longest field name other Paradox engines read, in characters.
constexpr size_t kMaxFieldNameChars = 25;

// Whether a file name ends in ".db" (in any case): the name of a table's
// data file, beside which its ".px", ".mb" and ".val" files lie.
bool NamedAsDataFile(const std::string& path) {
  // A name of three characters or fewer is refused, so ".db" alone does not pass: a table's other
  // files take their names from the part before the extension.
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() <= 3) return false;
  std::string ext = name.substr(name.size() - 3);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".db";
}

bool ParseFieldSpec(const std::string& spec, ds::CP_TYPE cp, NewField* f, std::string* error) {
  // NAME:TYPE or NAME:TYPE:SIZE; the name itself may hold colons.
  size_t last = spec.rfind(':');
  if (last == std::string::npos) {
    *error = "field '" + spec + "' is not NAME:TYPE[:SIZE]";
    return false;
  }
  // Read from the right, since only the name may hold colons. "Name:A:20" first gives the tail
  // "20" and the head "Name:A"; "a:b:N" gives the type N and the name "a:b" at once.
  std::string tail = spec.substr(last + 1);
  std::string head = spec.substr(0, last);
  std::string size_text;
  bool has_size = false;
  // A tail that is not a single character, or is a digit, is tried as a size. In "Name:A:5" the 5
  // is one character long but no type letter, so the test for a digit is what sends it the right
  // way.
  if (tail.size() != 1 || std::isdigit(static_cast<unsigned char>(tail[0]))) {
    size_t prev = head.rfind(':');
    // Accepts the tail as a size only if exactly one character stands between the two colons. For
    // "Name:A:20" the head has 6 characters and its colon is at 4, and 6 - 4 - 1 = 1. Otherwise
    // the tail stays as it was and is refused below.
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
  // Counted in characters here; the limit in bytes is tested further down, once the name is in the
  // table's code page.
  if (TextWidth(f->name) > kMaxFieldNameChars) {
    *error = "field name '" + f->name + "' is longer than " + std::to_string(kMaxFieldNameChars) +
             " characters, the most a Paradox field name has";
    return false;
  }
  if (!CreatableType(f->letter, &f->type)) {
    *error = "field " + f->name + ": unknown type '" + tail + "'";
    return false;
  }
  // Memo and BLOB types: the size is the inline part, the value's start
  // kept in the record (a memo's at least 1 byte, a BLOB's may be none).
  const bool blob = std::string_view("MBFOG").find(f->letter) != std::string_view::npos;
  bool sized = f->letter == 'A' || f->letter == 'Y' || f->letter == 'M';
  // Refuses a size on a type of fixed length instead of dropping it, so that "Amount:N:12" is not
  // taken to mean something it does not.
  if (has_size && !sized && !blob && f->letter != '#') {
    *error = "field " + f->name + ": type " + tail + " takes no size";
    return false;
  }
  if (sized && !has_size) {
    *error = "field " + f->name + ": type " + tail + " needs a size (1 to " +
             (blob ? "240" : "255") + ")";
    return false;
  }
  if (has_size) {
    int64_t v;
    // The ranges are 0 to 32 for BCD, 1 to 240 for memo, 0 to 240 for the other BLOB types, and 1
    // to 255 for alpha and bytes. BCD and those BLOB types may leave the size out, and it then
    // stays 0.
    int64_t max = f->letter == '#' ? 32 : blob ? 240 : 255;
    int64_t min = f->letter == '#' || (blob && f->letter != 'M') ? 0 : 1;
    if (!ParseInteger(size_text, min, max, &v)) {
      *error = "field " + f->name + ": size '" + size_text + "' is not from " +
               std::to_string(min) + " to " + std::to_string(max);
      return false;
    }
    f->size = static_cast<int>(v);
  }
  // The name is stored in the table's code page, through the engine's
  // conversion from the ANSI code page: it must come out as it went in.
  const ds::TTextCodec& codec = ds::TTextCodec::ForMember(cp);
  std::string native;
  char32_t missing = 0;
  if (!codec.FromUtf8(f->name, &native, &missing)) {
    *error = "field name '" + f->name + "' has a character code page " +
             std::to_string(codec.CodePage()) + " lacks: " + ds::DescribeChar(missing);
    return false;
  }
  // Repeats what the engine would do with the name, UTF-8 to ANSI to the table's code page, and
  // compares the result with the direct conversion. If the bytes differ, a character was lost on
  // the way.
  platform::AnsiString stored = platform::Utf8ToAnsi(f->name);
  ds::ConvertBytes(ds::AnsiToNativeTable(cp), stored.data(), static_cast<int32_t>(stored.size()));
  f->native_name = native;
  f->rewrite_name = platform::AsBytes(stored) != native;
  // A zero byte would end the name early wherever it is read as a zero-terminated text.
  if (native.find('\0') != std::string::npos) {
    *error = "field name '" + f->name + "' holds a zero byte";
    return false;
  }
  if (native.size() > static_cast<size_t>(ds::kPdxMaxFieldName)) {
    *error = "field name '" + f->name + "' is longer than " + std::to_string(ds::kPdxMaxFieldName) +
             " bytes";
    return false;
  }
  return true;
}

// Used to find field names that differ only in the case of the letters A to Z.
std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

constexpr int kDefaultBlockSize = 2048;

// The level whose format a file version is: the --level create takes.
int LevelOfVersion(uint8_t version) {
  // For example, versions 3 and 4 give level 3, version 9 gives 4, version 11 gives 5, and 12 or
  // more gives 7. The results are the four values that --level accepts, so a copied table's level
  // passes that check.
  if (version <= 4) return 3;
  if (version <= 9) return 4;
  if (version <= 11) return 5;
  return 7;
}

// Declared ahead because RunCreate and RunCreateLike call each other. The pair ends after one
// round, as the copied command line no longer has the option "like".
int RunCreate(const CommandLine& cl, std::ostream& out, std::ostream& err);

// create --like: the command line of a create with the fields, key, level,
// block size and code page of the table named, options given taking
// precedence.
int RunCreateLike(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  if (cl.Has("field")) return UsageError(err, cl.command, "--like and --field do not go together");
  std::optional<ds::CP_TYPE> named;
  std::string error;
  // A code page given here serves twice: the model table is read in it, and the new table is
  // created in it.
  if (!CodePageOption(cl, &named, &error)) return UsageError(err, cl.command, error);
  std::unique_ptr<Table> like;
  if (!Table::Open(*cl.Option("like"), /*writable=*/false, named, &like, &error)) {
    err << error << '\n';
    return 1;
  }
  CommandLine copy = cl;
  copy.options.erase("like");
  for (const FieldDesc& f : like->fields()) {
    const char letter = PdxTypeLetter(f.pdx_type);
    // The fields are written out as text in the form --field takes, so the copy goes through the
    // same parsing and checks as fields typed by hand. A colon in a field name does no harm, as
    // the parser reads from the right.
    std::string spec = f.name + ":" + letter;
    if (letter == 'A' || letter == 'Y') spec += ":" + std::to_string(f.size);
    if (letter == '#') spec += ":" + std::to_string(f.dec);
    // A memo or BLOB field's record bytes are its inline part and 10.
    if (std::string_view("MBFOG").find(letter) != std::string_view::npos)
      spec += ":" + std::to_string(std::max(f.size - 10, letter == 'M' ? 1 : 0));
    // Pushed in the order of the table, which matters because a key is always the first fields. A
    // memo field of 20 record bytes becomes size 10 here, and RecordBytes makes it 20 again.
    copy.options["field"].push_back(spec);
  }
  const ds::PdxTableInfo& info = like->info();
  // Each of these fills in an option only if the user did not give it, and replaces the list with
  // one value, as if it had been typed once.
  if (!cl.Has("level")) copy.options["level"] = {std::to_string(LevelOfVersion(info.FileVersionID))};
  if (!cl.Has("block-size")) copy.options["block-size"] = {std::to_string(info.BlockSize)};
  if (!cl.Has("codepage")) copy.options["codepage"] = {ds::CpTypeName(like->code_page())};
  // A model without a key adds no option, and the new table is then unkeyed by default.
  if (!cl.Has("key") && info.KeyFields > 0) copy.options["key"] = {std::to_string(info.KeyFields)};
  return RunCreate(copy, out, err);
}

int RunCreate(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  if (cl.Has("like")) return RunCreateLike(cl, out, err);
  std::optional<ds::CP_TYPE> named;
  std::string error;
  // Tested before anything else is looked at: the index and memo files are named after this one,
  // and the clean-up below deletes files by those names.
  if (!NamedAsDataFile(cl.file))
    return UsageError(err, cl.command,
                      "'" + cl.file + "' is not named as a table's data file: NAME.db (the "
                      "table's other files are NAME.px, NAME.mb and NAME.val)");
  if (!CodePageOption(cl, &named, &error)) return UsageError(err, cl.command, error);
  ds::IOpenParams params;
  params.CreateFile = true;
  params.CodePage = named.value_or(ds::ascii_ANSI);
  params.TableLevel = 7;
  params.BlockSize = kDefaultBlockSize;
  if (const std::string* level = cl.Option("level")) {
    if (*level != "3" && *level != "4" && *level != "5" && *level != "7")
      return UsageError(err, cl.command, "level '" + *level + "' is not 3, 4, 5 or 7");
    // The conversion cannot fail, as the text was just compared with the four accepted digits.
    params.TableLevel = static_cast<uint16_t>(std::stoi(*level));
  }
  if (const std::string* bs = cl.Option("block-size")) {
    int64_t v;
    // The largest value, 32768, still fits the 16 bits it is stored in. Zero passes the test for a
    // multiple of 1024 and is replaced by the default.
    if (!ParseInteger(*bs, 0, 32768, &v) || v % 1024 != 0)
      return UsageError(err, cl.command,
                        "block size '" + *bs +
                            "' is not 0 (the default) or a multiple of 1024 from 1024 to 32768");
    params.BlockSize = static_cast<uint16_t>(v == 0 ? kDefaultBlockSize : v);
  }
  auto specs = cl.options.find("field");
  if (specs == cl.options.end())
    return UsageError(err, cl.command, "create needs at least one --field");
  std::vector<NewField> fields;
  std::set<std::string> seen;
  for (const std::string& spec : specs->second) {
    NewField f;
    // The code page must be settled before this, since the name is checked against it.
    if (!ParseFieldSpec(spec, params.CodePage, &f, &error)) return UsageError(err, cl.command, error);
    const char* type_name = "";
    const int lowest = LowestLevel(f.letter, &type_name);
    if (params.TableLevel < lowest)
      return UsageError(err, cl.command, "field " + f.name + ": level " + std::to_string(params.TableLevel) +
                                 " tables have no " + type_name + " fields (type " + f.letter +
                                 "); they come with level " + std::to_string(lowest));
    if (!seen.insert(AsciiLower(f.name)).second)
      return UsageError(err, cl.command, "field name '" + f.name + "' given twice");
    fields.push_back(std::move(f));
  }
  if (fields.size() > 255) return UsageError(err, cl.command, "a table holds at most 255 fields");
  int auto_incs = static_cast<int>(std::count_if(
      fields.begin(), fields.end(), [](const NewField& f) { return f.letter == '+'; }));
  if (auto_incs > 1) return UsageError(err, cl.command, "a table holds at most one auto-increment field");

  int64_t key_fields = 0;
  if (const std::string* key = cl.Option("key")) {
    // The upper bound is the number of fields, so a key can cover all of them; 0 gives a table
    // without a key. The fields have to be parsed first for this.
    if (!ParseInteger(*key, 0, static_cast<int64_t>(fields.size()), &key_fields))
      return UsageError(err, cl.command,
                        "key '" + *key + "' is not a number of fields from 0 to " +
                            std::to_string(fields.size()));
  }
  int record_size = 0;
  for (const NewField& f : fields) record_size += RecordBytes(f);
  // Six bytes of each block are not available for records: a block of 2048 takes records of up to
  // 2042 bytes. Checked here so that a layout that cannot hold one record is refused before a file
  // exists.
  if (record_size > params.BlockSize - 6)
    return UsageError(err, cl.command, "records of " + std::to_string(record_size) +
                               " bytes do not fit in blocks of " +
                               std::to_string(params.BlockSize) + " bytes");

  // A name the engine cannot carry through the ANSI code page is created
  // under an ASCII stand-in of the same length, then written in the
  // table's code page.
  std::vector<std::pair<size_t, std::string>> rewrites;
  std::vector<std::string> engine_names;
  for (size_t i = 0; i < fields.size(); ++i) {
    const NewField& f = fields[i];
    if (!f.rewrite_name) {
      engine_names.push_back(f.name);
      continue;
    }
    std::string stand_in = "~";
    // Spells the field's number, counted from 1, in base 26 with the lowest digit first, so each
    // field gets its own text. The first field gives "~b"; the 26th gives "~ab", as 26 % 26 is 0
    // and then 1 is left.
    for (size_t k = i + 1; k > 0; k /= 26) stand_in.push_back(static_cast<char>('a' + k % 26));
    if (stand_in.size() > f.native_name.size() || seen.count(AsciiLower(stand_in)) != 0)
      return UsageError(err, cl.command, "field name '" + f.name +
                                 "': too short to be stored in this code page (the engine takes "
                                 "names through the ANSI code page, Windows-1251)");
    // Filled up to the exact byte length of the real name, so that writing the real name later
    // moves nothing else in the header.
    stand_in.resize(f.native_name.size(), '~');
    seen.insert(AsciiLower(stand_in));
    engine_names.push_back(stand_in);
    rewrites.emplace_back(i, f.native_name);
  }

  platform::Env* env = platform::Env::Default();
  // Must stay ahead of the creation: every failure after it deletes the file by name, which would
  // destroy a table that was there before.
  if (env->FileExists(cl.file)) {
    err << cl.file << ": already exists\n";
    return 1;
  }
  {
    // The block around this closes the new handle at its end. The file is then complete on the
    // disk for the rewriting of names and for the check, which both open it again.
    std::unique_ptr<ds::TPdxHandle> h = ds::TPdxHandle::CreateNew(cl.file, &params);
    ds::DsResult res = h->Error();
    if (res == ds::RES_OK) {
      for (size_t i = 0; i < fields.size(); ++i) {
        // For memo and BLOB fields the engine is given the whole space in the record, the inline
        // part and 10 bytes more; for the others the size as the user gave it.
        const bool blob = ds::PdxIsBlobType(fields[i].type);
        h->AddField(engine_names[i], fields[i].type,
                    static_cast<uint16_t>(blob ? RecordBytes(fields[i]) : fields[i].size), false);
      }
      // The key count has to be known to the engine before CreateTable writes the header.
      h->SetIdxCount(static_cast<uint16_t>(key_fields));
      res = h->CreateTable();
    }
    if (res != ds::RES_OK) {
      // Closes the file first, since some systems do not let an open file be deleted. Then
      // whatever was made is removed, so that a second try does not stop at "already exists".
      h.reset();
      if (env->FileExists(cl.file)) env->DeleteFile(cl.file);
      const std::string px = ds::PdxCompanionFile(env, cl.file, ".px");
      if (key_fields > 0 && env->FileExists(px)) env->DeleteFile(px);
      const std::string mb = ds::PdxCompanionFile(env, cl.file, ".mb");
      if (env->FileExists(mb)) env->DeleteFile(mb);
      err << cl.file << ": cannot create the table: " << ds::DsResultMessage(res) << '\n';
      return 1;
    }
  }
  // The positions are those of the fields in creation order. Done after the handle has been
  // closed, as this works on the finished file.
  if (!rewrites.empty() && !RewriteFieldNames(env, cl.file, rewrites, &error)) {
    env->DeleteFile(cl.file);
    err << error << '\n';
    return 1;
  }

  // Check that the table came out as asked: a field the engine stores in
  // another way than requested is refused rather than left behind.
  std::unique_ptr<Table> table;
  // Opened in the code page asked for, not the one the header gives, so that the names are read
  // back with the same conversion they were written with.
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
    else if (ds::PdxIsBlobType(want.type) && got.size != RecordBytes(want))
      problem = "field " + want.name + " was stored with " + std::to_string(got.size) +
                " record bytes";
    else if (want.letter == '#' && got.dec != want.size)
      problem = "BCD field " + want.name + " was stored with " + std::to_string(got.dec) +
                " decimal places instead of " + std::to_string(want.size) +
                "; the engine cannot create it";
  }
  if (problem.empty() && info.KeyFields != key_fields)
    problem = "the table was stored with " + std::to_string(info.KeyFields) + " key fields";
  // The same limit as before, now with the record size the engine really stored, which may differ
  // from the sum worked out beforehand.
  if (problem.empty() && info.RecordSize > info.BlockSize - 6)
    problem = "records of " + std::to_string(info.RecordSize) + " bytes do not fit in blocks of " +
              std::to_string(info.BlockSize) + " bytes";
  if (!problem.empty()) {
    // The table is closed before the files are deleted; info refers to it and must not be used
    // after this.
    table.reset();
    env->DeleteFile(cl.file);
    if (key_fields > 0) env->DeleteFile(ds::PdxCompanionFile(env, cl.file, ".px"));
    const std::string mb = ds::PdxCompanionFile(env, cl.file, ".mb");
    if (env->FileExists(mb)) env->DeleteFile(mb);
    err << "pdxtool: " << problem << '\n';
    return 1;
  }
  out << "created " << cl.file << ": " << fields.size() << " fields, record size "
      << info.RecordSize << ", level " << params.TableLevel << ", block size " << info.BlockSize
      << ", code page " << ds::CpTypeName(params.CodePage) << " ("
      << ds::MemberCodePage(params.CodePage) << ")";
  if (key_fields > 0)
    out << ", keyed on the first " << (key_fields == 1 ? std::string("field") : std::to_string(key_fields) + " fields");
  out << "\n";
  out.flush();
  return OutputWritten(out, err) ? 0 : 1;
}

// ---- load -----------------------------------------------------------------

// The bad lines a load names before it gives only their number.
constexpr size_t kBadLinesShown = 20;

// Records a block size holds at most: 65,535 blocks, within the 2 GiB that
// the engine's 32-bit file offsets reach.
int64_t TableCapacity(const ds::PdxTableInfo& info, int block_size) {
  // The smaller of two limits applies. With blocks of 2048 bytes the block count of 65,535 is
  // reached long before 2 GiB. With blocks of 32768 bytes, 65,535 of them take 2,147,450,880
  // bytes, which leaves 32,767 for the header; a larger header costs a block.
  if (info.RecordSize <= 0) return 0;
  const int64_t per_block = (block_size - ds::kPdxBlockHeaderSize) / info.RecordSize;
  const int64_t blocks =
      std::min<int64_t>(65535, (int64_t{INT32_MAX} - info.HeaderSize) / block_size);
  return per_block * blocks;
}


int RunLoad(const CommandLine& cl, std::istream& in, std::ostream& out, std::ostream& err,
            const RunOptions& run) {
  std::optional<ds::CP_TYPE> named;
  TextFormat format;
  std::string error;
  // JSON is refused here, with a message that names only the two formats load can read.
  if (!CodePageOption(cl, &named, &error) || !FormatOption(cl, false, &format, &error))
    return UsageError(err, cl.command, error);
  ds::DsDurability durability = ds::dsFull;
  if (const std::string* d = cl.Option("durability")) {
    if (*d == "off")
      durability = ds::dsOff;
    else if (*d != "full")
      return UsageError(err, cl.command, "--durability takes full or off, not '" + *d + "'");
  }
  // The load is one change of the table (one batch): a load that fails is
  // rolled back as a whole, leaving the table as it was.
  std::unique_ptr<Table> table;
  if (!Table::Open(cl.file, /*writable=*/true, named, &table, &error)) {
    err << error << '\n';
    return 1;
  }
  // Set before the update begins, so that it holds for the whole batch.
  table->handle()->SetDurability(durability);
  const std::string where_file = cl.file + ": ";
  const std::vector<FieldDesc>& fields = table->fields();
  auto reader = NewRecordReader(format, &in);

  // The line of field names: a subset of the table's, in any order.
  std::vector<std::optional<std::string>> values;
  // False with an empty error means that the input ended, here before any line. The same
  // convention marks the normal end of the data further down.
  if (!reader->Next(&values, &error)) {
    err << where_file << "line 1: " << (error.empty() ? "no line of field names" : error) << '\n';
    return 1;
  }
  std::vector<size_t> columns;  // field index of each column
  for (const auto& name : values) {
    if (!name.has_value() || name->empty()) {
      err << where_file << "line 1: empty field name\n";
      return 1;
    }
    // Looks for the exact spelling first and ignores case only if that fails, so that a table with
    // both "Id" and "ID" can be loaded by name. The number of fields stands for "not found".
    auto match = [&](bool exact) {
      for (size_t i = 0; i < fields.size(); ++i)
        if (exact ? fields[i].name == *name : platform::Utf8SameText(fields[i].name, *name))
          return i;
      return fields.size();
    };
    size_t index = match(true);
    if (index == fields.size()) index = match(false);
    if (index == fields.size()) {
      err << where_file << "line 1: the table has no field " << *name << '\n';
      return 1;
    }
    // Two columns for one field would leave it open which value counts, so the load is refused
    // before anything is read.
    if (std::find(columns.begin(), columns.end(), index) != columns.end()) {
      err << where_file << "line 1: field " << *name << " named twice\n";
      return 1;
    }
    columns.push_back(index);
  }

  TextPage page{&table->text()};
  ds::TPdxHandle* h = table->handle();
  // A copy on purpose different from a reference: RecordCount stays at its value from before the
  // load, and the test for a full table adds the appended records to it.
  const ds::PdxTableInfo info = table->info();
  std::vector<uint8_t> record(static_cast<size_t>(std::max(table->record_size(), 1)));
  // One slot per column, used again for each line. A slot may still hold the value of an earlier
  // line where the present one is blank, so both loops below skip blank values.
  std::vector<std::string> encoded(columns.size());
  int64_t appended = 0, bad_lines = 0;
  std::vector<std::string> problems;
  bool stopped = false;      // nothing more is appended
  bool write_failed = false;
  std::string auto_inc_field;
  // Auto-increment values are kept as given unless --renumber: other
  // tables refer to them.
  const bool renumber = cl.Has("renumber");
  // A keyed table takes no key twice: the engine refuses a record whose key
  // is taken (in the table or earlier in the load), and the line is named.
  auto duplicate_key = [&](const std::string& where) {
    // Takes the key from the record image as it was built, not from the input line, so key fields
    // for which the line gave no value are shown too.
    std::string key;
    Cell cell;
    for (int k = 0; k < info.KeyFields; ++k) {
      if (!table->ReadCell(record.data(), static_cast<size_t>(k), &cell, &error)) cell = Cell();
      key += (k > 0 ? ", " : "") + fields[static_cast<size_t>(k)].name + " " +
             (cell.kind == CellKind::kNull ? std::string("blank") : cell.text);
    }
    return where + "duplicate key (" + key + "): the table is keyed on " +
           (info.KeyFields == 1 ? "its first field"
                                : "its first " + std::to_string(info.KeyFields) + " fields");
  };
  auto bad = [&](const std::string& text) {
    // One bad line stops all storing, as the load is kept whole or not at all, but reading goes on
    // so that the user sees the other bad lines in one run. Messages are kept up to the limit; the
    // counter goes on beyond it.
    ++bad_lines;
    stopped = true;
    if (problems.size() < kBadLinesShown) problems.push_back(text);
  };
  Progress progress(&err, run, "loaded", 0);
  // Every append below belongs to this update. Each way out of the loop leads to the cancel or the
  // end that closes it, so no return may be put in between.
  ds::PdxBeginUpdate(h);
  while (true) {
    progress.Tick(appended + bad_lines + 1);
    // After a line that cannot be split into values the place in the input is uncertain, so the
    // loop ends even though other bad lines would let it go on.
    if (!reader->Next(&values, &error)) {
      if (!error.empty()) bad("line " + std::to_string(reader->LineNumber()) + ": " + error);
      // A line that does not parse may leave the reader anywhere: stop.
      break;
    }
    const std::string where = "line " + std::to_string(reader->LineNumber()) + ": ";
    // An empty line of a table of several columns is skipped.
    if (columns.size() > 1 && values.size() == 1 && values[0].has_value() && values[0]->empty())
      continue;
    // Refused instead of filled up, since with a value missing there is no telling which column it
    // belonged to.
    if (values.size() != columns.size()) {
      bad(where + "expected " + std::to_string(columns.size()) + " values, found " +
          std::to_string(values.size()));
      continue;
    }
    // Parse the whole line before anything is stored.
    bool line_ok = true;
    for (size_t c = 0; c < columns.size(); ++c) {
      // No value means a blank field. It is not parsed, and the record keeps what PdxInitRecord
      // put there.
      if (!values[c].has_value()) continue;
      const FieldDesc& f = fields[columns[c]];
      // Noted for the message after the load that says given numbers were replaced.
      if (f.type == platform::ftAutoInc && auto_inc_field.empty()) auto_inc_field = f.name;
      if (!CodecFor(f.type).Parse(*values[c], f, page, &encoded[c], &error)) {
        bad(where + "field " + f.name + ": " + error);
        line_ok = false;
      }
    }
    // Nothing of a line is stored unless all its values parsed, and nothing at all once an earlier
    // line was bad.
    if (!line_ok || stopped) continue;
    ds::DsResult res = ds::PdxInitRecord(h, record.data());
    for (size_t c = 0; c < columns.size() && res == ds::RES_OK; ++c) {
      if (!values[c].has_value()) continue;
      // The engine numbers fields from 1, the columns here from 0.
      const int no = static_cast<int>(columns[c]) + 1;
      // A memo or BLOB value is held for the record and stored with it.
      if (CodecFor(fields[columns[c]].type).IsBlob())
        res = encoded[c].empty() ? ds::RES_OK
                                 : ds::PdxPutBlob(h, record.data(), no, 0,
                                                  static_cast<int32_t>(encoded[c].size()),
                                                  encoded[c].data());
      else
        res = ds::PdxPutField(h, no, record.data(), encoded[c].data());
    }
    if (res == ds::RES_OK)
      res = renumber ? ds::PdxAppendRecord(h, record.data())
                     : ds::PdxAppendRecordAsGiven(h, record.data());
    // Counted as a bad line, not as a failure to write, so the lines after it are still checked
    // for their form. They are no longer appended, so a later duplicate is not found in the same
    // run.
    if (res == ds::RES_KEYVIOL) {
      bad(duplicate_key(where));
      continue;
    }
    // Any other refusal ends the loop, as the following lines would meet it again. Near the
    // capacity the general message is replaced by one that says how many records fit and how many
    // larger blocks would hold.
    if (res != ds::RES_OK) {
      const int64_t capacity = TableCapacity(info, info.BlockSize);
      std::string text = where + ds::DsResultMessage(res);
      if (res == ds::RES_DAMAGEDTABLE) text += RepairHint(cl.file);
      if (info.RecordCount + appended >= capacity) {
        text = where + "the table is full: with blocks of " + std::to_string(info.BlockSize) +
               " bytes it holds at most " + Thousands(capacity) + " records of " +
               std::to_string(info.RecordSize) + " bytes";
        if (info.BlockSize < 32768)
          text += "; create the table with a larger --block-size (up to 32768 bytes: " +
                  Thousands(TableCapacity(info, 32768)) + " records)";
      }
      // Added directly, past the limit on messages, so that the reason the load ended is shown in
      // any case.
      problems.push_back(text);
      write_failed = true;
      break;
    }
    ++appended;
  }
  progress.Clear();
  bool restored = true;
  // A batch with any problem is cancelled, which also takes back the records appended before the
  // problem came up.
  if (stopped || write_failed) {
    restored = ds::PdxCancelUpdate(h) == ds::RES_OK;
  } else {
    // A batch that cannot be committed is rolled back by the journal.
    ds::DsResult end = ds::PdxEndUpdate(h);
    // A failed commit is treated like a failed write from here on, so the success message is not
    // given.
    if (end != ds::RES_OK) {
      problems.push_back(ds::DsResultMessage(end));
      write_failed = true;
    }
  }
  const bool failed = stopped || write_failed;
  // Closes the table before the outcome is reported. The handle h and the field list belong to it
  // and are not used below.
  table.reset();
  if (!auto_inc_field.empty() && renumber && !failed)
    err << where_file << "values given for the auto-increment field " << auto_inc_field
        << " were replaced by the table's own numbers (--renumber)\n";
  if (failed) {
    for (const std::string& p : problems) err << where_file << p << '\n';
    // With 25 bad lines, 20 are named and this says "and 5 more". Left out after a write failure,
    // whose message is in the same list but not in the count.
    if (bad_lines > static_cast<int64_t>(problems.size()) && !write_failed)
      err << where_file << "and " << bad_lines - static_cast<int64_t>(problems.size())
          << " more bad lines\n";
    // The two endings tell the user whether the table is already back in its old state or will be
    // once it is opened for writing.
    if (!restored)
      err << where_file
          << "the table could not be put back as it was yet: it is, once opened again with write "
             "access\n";
    else
      err << where_file << "nothing was loaded; the table is as it was\n";
    return 1;
  }
  errno = 0;
  out << appended << (appended == 1 ? " record" : " records") << " appended\n";
  out.flush();
  return OutputWritten(out, err) ? 0 : 1;
}

// Sets the expression language up to read dates, times and timestamps in
// the forms dump prints, for as long as a command runs.
class IsoDatesScope {
 public:
  // Reads the old setting before changing it, so that the destructor can put it back whichever way
  // the command ends. The setting belongs to the process, not to a table, which is why it must be
  // restored for a caller that runs several commands.
  IsoDatesScope() : before_(ds::IsoDateTexts()) { ds::SetIsoDateTexts(true); }
  ~IsoDatesScope() { ds::SetIsoDateTexts(before_); }
  // A copy would remember "on" as the earlier state, and its destructor would then set the wrong
  // value.
  IsoDatesScope(const IsoDatesScope&) = delete;
  IsoDatesScope& operator=(const IsoDatesScope&) = delete;

 private:
  bool before_;
};

// ---- export and schema -------------------------------------------------------

bool DialectOption(const CommandLine& cl, SqlDialect* dialect, std::string* error) {
  *dialect = SqlDialect::kSqlite;
  const std::string* name = cl.Option("dialect");
  // Without the option the default set above stands. ParseSqlDialect is reached only with a name
  // to read.
  if (name == nullptr || ParseSqlDialect(*name, dialect)) return true;
  *error = "unknown dialect '" + *name + "' (sqlite, postgresql or mysql)";
  return false;
}

int RunSchema(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  std::optional<ds::CP_TYPE> named;
  SqlDialect dialect;
  std::string error;
  if (!CodePageOption(cl, &named, &error) || !DialectOption(cl, &dialect, &error))
    return UsageError(err, cl.command, error);
  std::unique_ptr<Table> table;
  if (!Table::Open(cl.file, /*writable=*/false, named, &table, &error)) {
    err << error << '\n';
    return 1;
  }
  // Built from the field list and the key count alone; no record is read, so this works for a
  // table whose blocks are damaged but whose header opens.
  out << CreateTableSql(dialect, SqlTableName(cl.file), table->fields(), table->info().KeyFields);
  out.flush();
  return OutputWritten(out, err) ? 0 : 1;
}

// Whether a file name ends in ".db" in any case.
bool DataFileName(const std::string& name) {
  // As a whole name, ".db" does not count: something must stand before the extension.
  return name.size() > 3 && AsciiLowerText(name.substr(name.size() - 3)) == ".db";
}

int RunExport(const CommandLine& cl, std::ostream& out, std::ostream& err, const RunOptions& run) {
  // These checks come before any file is opened, because opening OUT.sql empties it.
  const std::string* to = cl.Option("to");
  if (to == nullptr || (*to != "sqlite" && *to != "sql"))
    return UsageError(err, cl.command, "export needs --to sqlite or --to sql");
  const bool sqlite = *to == "sqlite";
  std::optional<ds::CP_TYPE> named;
  SqlDialect dialect;
  std::string error;
  if (!CodePageOption(cl, &named, &error) || !DialectOption(cl, &dialect, &error))
    return UsageError(err, cl.command, error);
  if (sqlite && cl.Has("dialect"))
    return UsageError(err, cl.command, "--dialect goes with --to sql");
  if (sqlite && cl.second.empty())
    return UsageError(err, cl.command, "--to sqlite needs the database to write: OUT.sqlite");
  const bool quiet = cl.Has("quiet");

  // The tables: the file named, or the data files of the folder named, in
  // the order of their names.
  platform::Env* env = platform::Env::Default();
  std::vector<std::string> tables;
  std::vector<platform::DirEntry> entries;
  // Whether the argument can be listed decides if it is a folder. Anything else is taken as a
  // table, and a wrong path is then reported when that table is opened.
  const bool folder = env->ListDirectory(cl.file, "*", &entries);
  if (folder) {
    for (const auto& e : entries)
      if (!e.is_directory && DataFileName(e.name)) tables.push_back(JoinPath(cl.file, e.name));
    // Gives the same order on every run, so that tables with the same SQL name get the same
    // numbers each time.
    std::sort(tables.begin(), tables.end());
    if (tables.empty()) {
      err << cl.file << ": no tables (*.db) in the folder\n";
      return 1;
    }
  } else {
    tables.push_back(cl.file);
  }

  std::unique_ptr<ExportSink> sink;
  std::ofstream file;
  std::ostream* script = &out;
  if (sqlite) {
    sink = NewSqliteSink(cl.second, &error);
    if (!sink) {
      err << "pdxtool: " << error << '\n';
      return 1;
    }
  } else {
    if (!cl.second.empty()) {
      // A path made from char8_t text is read as UTF-8 on every platform, while plain char text
      // would be read in the system's narrow encoding on Windows. An existing file is emptied
      // here, before the first table is read.
      file.open(std::filesystem::path(reinterpret_cast<const char8_t*>(cl.second.c_str())),
                std::ios::binary | std::ios::trunc);
      if (!file) {
        err << cl.second << ": cannot be written\n";
        return 1;
      }
      script = &file;
    }
    errno = 0;
    sink = NewSqlScriptSink(dialect, script);
  }
  // The summary goes where the script does not.
  std::ostream& report = (!sqlite && cl.second.empty()) ? err : out;

  // Only the progress line is turned off in this copy; error messages appear with --quiet too.
  RunOptions progress_options = run;
  if (quiet) progress_options.progress = false;
  std::set<std::string> used_names;
  int64_t total = 0;
  size_t done = 0;
  std::vector<std::string> failures;
  for (size_t t = 0; t < tables.size(); ++t) {
    const std::string& path = tables[t];
    // SQL table names are compared ignoring case: a second table of the
    // same name gets a number.
    std::string name = SqlTableName(path);
    // For a second table called "orders" the loop tries "orders_2", then "orders_3", until one is
    // free. The base name is taken afresh each time so that the numbers do not pile up.
    for (int k = 2; used_names.count(AsciiLowerText(name)) != 0; ++k)
      name = SqlTableName(path) + "_" + std::to_string(k);
    std::unique_ptr<Table> table;
    int64_t records = 0;
    bool ok = Table::Open(path, /*writable=*/false, named, &table, &error);
    if (ok) {
      std::string verb = "exported";
      if (tables.size() > 1)
        verb += " from " + name + " (table " + std::to_string(t + 1) + " of " +
                std::to_string(tables.size()) + ")";
      // Progress keeps its own copy of the verb, so the text made in this turn of the loop need
      // not outlive it.
      Progress progress(&err, progress_options, verb.c_str(), table->handle()->RecCount());
      ok = ExportTable(table.get(), name, sink.get(), [&](int64_t n) { progress.Tick(n); },
                       &records, &error);
      progress.Clear();
      // The message from the export lacks the table's path, so it is added here; the one from a
      // failed Open is used as it comes.
      if (!ok) error = path + ": " + error;
    }
    // A script that cannot be written ends the whole export, unlike a table that fails, because
    // every later table would go to the same stream.
    if (!sqlite && !script->good()) {
      OutputWritten(*script, err);
      return 1;
    }
    if (!ok) {
      // A failed table does not stop the others. It is reported at once, kept for the list in the
      // summary, and makes the exit status 1 at the end.
      failures.push_back(error);
      err << error << '\n';
      continue;
    }
    // The name is reserved only after success, so the name of a table that failed stays free for a
    // later one.
    used_names.insert(AsciiLowerText(name));
    total += records;
    ++done;
    if (!quiet && tables.size() == 1)
      report << "exported " << path << " as " << name << ": " << Thousands(records)
             << (records == 1 ? " record\n" : " records\n");
  }
  if (!sqlite) {
    // The flush comes before the last test, so that a failure to write the final buffer is not
    // missed.
    script->flush();
    if (!OutputWritten(*script, err)) return 1;
  }
  if (!quiet && tables.size() > 1) {
    report << "exported " << done << " of " << tables.size() << " tables, " << Thousands(total)
           << (total == 1 ? " record" : " records");
    if (sqlite || !cl.second.empty()) report << ", to " << cl.second;
    report << '\n';
    if (!failures.empty()) {
      report << failures.size() << (failures.size() == 1 ? " table" : " tables")
             << " failed:\n";
      for (const std::string& f : failures) report << "  " << f << '\n';
    }
  }
  report.flush();
  // The status is 1 even when all but one table were exported.
  return failures.empty() ? 0 : 1;
}

// ---- check -----------------------------------------------------------------

int RunCheck(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  const bool repair = cl.Has("repair");
  const bool dry_run = cl.Has("dry-run");
  if (dry_run && !repair) return UsageError(err, "check", "--dry-run goes with --repair");
  ds::PdxCheckReport report;
  std::string error;
  // A result other than OK means that the check itself could not be made. Damage that it found is
  // in the report, with the result OK.
  if (ds::PdxCheckTable(cl.file, nullptr, &report, &error) != ds::RES_OK) {
    err << cl.file << ": " << error << '\n';
    return 1;
  }
  // Findings that are mere information begin with "note: " both times. The others get the given
  // prefix, which is empty for the first check and "still: " for the one after a repair.
  auto print = [&](const ds::PdxCheckReport& r, const char* still) {
    for (const ds::PdxFinding& f : r.Findings)
      out << cl.file << ": " << (f.Severity == ds::PdxSeverity::Information ? "note: " : still)
          << f.Text << '\n';
  };
  auto ok_line = [&](const ds::PdxCheckReport& r) {
    out << cl.file << ": ok (" << Thousands(r.Records) << (r.Records == 1 ? " record" : " records")
        << " in " << r.Blocks << (r.Blocks == 1 ? " block" : " blocks") << ")\n";
  };
  print(report, "");
  // Notes alone must not lead to a repair, so the decision rests on the number of problems and not
  // on the number of findings.
  const size_t n = report.Problems();
  if (n == 0) {
    if (repair) out << cl.file << ": nothing to repair\n";
    ok_line(report);
    out.flush();
    return OutputWritten(out, err) ? 0 : 1;
  }
  if (!repair) {
    out << cl.file << ": " << n << (n == 1 ? " problem" : " problems") << " (pdxtool check --repair "
        << cl.file << " mends the table, keeping the original as a backup)\n";
    out.flush();
    OutputWritten(out, err);
    return 1;
  }
  ds::PdxRepairOptions options;
  options.DryRun = dry_run;
  ds::PdxRepairReport repaired;
  // Repairs only after the check has found problems; a table without any has already returned
  // above and was not touched.
  if (ds::PdxRepairTable(cl.file, nullptr, options, &repaired, &error) != ds::RES_OK) {
    err << cl.file << ": cannot repair: " << error << '\n';
    return 1;
  }
  if (dry_run) {
    for (const std::string& a : repaired.Actions)
      out << cl.file << ": would repair: " << a << '\n';
    // Comparing the two counts shows, before anything is changed, whether the repair would lose
    // records. The exit status stays 1, because the problems are still there.
    out << cl.file << ": a repair would keep " << Thousands(repaired.RecordsAfter) << " of the "
        << Thousands(repaired.RecordsBefore) << " records the chain holds (nothing was written)\n";
    out.flush();
    OutputWritten(out, err);
    return 1;
  }
  out << cl.file << ": the original is kept as " << repaired.Backup << '\n';
  for (const std::string& a : repaired.Actions) out << cl.file << ": repaired: " << a << '\n';
  ds::PdxCheckReport after;
  // The table is checked afresh from the disk, so the exit status rests on what the repair left
  // behind and not on what it says it did.
  if (ds::PdxCheckTable(cl.file, nullptr, &after, &error) != ds::RES_OK) {
    err << cl.file << ": " << error << '\n';
    return 1;
  }
  print(after, "still: ");
  if (after.Problems() == 0) ok_line(after);
  out.flush();
  if (!OutputWritten(out, err)) return 1;
  return after.Problems() == 0 ? 0 : 1;
}

// Whether the command line asks for the command's help: -h or --help where
// an option may stand (not as the value of an option that takes one).
bool WantsHelp(const std::vector<std::string>& args, const OptionSet& allowed) {
  // Works on the raw arguments and runs before they are parsed, so help can be had without a FILE
  // and beside options that would be refused.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") return true;
    // Steps over the value of an option that takes one, so that in "--where --help" the second
    // word is the filter's text. With an equals sign the value is in the same argument and nothing
    // is skipped.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0 && a.find('=') == std::string::npos &&
        allowed.valued.count(a.substr(2)) != 0)
      ++i;
  }
  return false;
}

// Used for the version line as well. Help that cannot be written gives status 1 like any other
// output.
int WriteHelp(const std::string& text, std::ostream& out, std::ostream& err) {
  out << text;
  out.flush();
  return OutputWritten(out, err) ? 0 : 1;
}

}  // namespace

int RunPdxTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err, const RunOptions& options) {
  if (args.empty()) return UsageError(err, "", "no command");
  // Covers the whole command, since both the filter of dump and the engine's later evaluation of
  // it read dates from text.
  IsoDatesScope iso_dates;
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    // "pdxtool help dump" gives the same text as "pdxtool dump --help". A third word is refused.
    if (args.size() > 1) {
      const CommandHelp* help = FindCommand(args[1]);
      if (help == nullptr || args.size() > 2)
        return UsageError(err, "", "help takes a command name: info, dump, locate, create, load, "
                                   "export, schema, check or codepages");
      return WriteHelp(CommandUsage(*help), out, err);
    }
    return WriteHelp(FullHelp(), out, err);
  }
  if (command == "--version" || command == "-V") {
    if (args.size() > 1) return UsageError(err, "", command + " takes no arguments");
    return WriteHelp(kVersion, out, err);
  }
  // Has to come before the lookup in kOptions below, which throws for a name it does not hold.
  const CommandHelp* help = FindCommand(command);
  if (help == nullptr) {
    const std::string what = !command.empty() && command[0] == '-' ? "unknown option '"
                                                                   : "unknown command '";
    return UsageError(err, "", what + command + "'");
  }
  // The options of each command: valued, repeatable, switches.
  static const std::map<std::string, OptionSet> kOptions = {
      {"codepages", {}},
      {"info", {{"codepage"}, {}, {}}},
      {"dump", {{"format", "codepage", "where"}, {}, {"case-insensitive", "no-partial", "exact"}}},
      {"locate",
       {{"format", "codepage", "key", "value"}, {"value"}, {"case-insensitive", "partial", "exact"}}},
      {"create", {{"field", "level", "block-size", "codepage", "key", "like"}, {"field"}, {}}},
      {"export", {{"to", "dialect", "codepage", "output"}, {}, {"quiet"}, true}},
      {"schema", {{"dialect", "codepage"}, {}, {}}},
      {"check", {{}, {}, {"repair", "dry-run"}}},
      {"load", {{"format", "codepage", "durability"}, {}, {"renumber"}}},
  };
  // The table of options is built once, on the first call that gets this far, and the reference
  // into it stays valid.
  const OptionSet& allowed = kOptions.at(command);
  if (WantsHelp(args, allowed)) return WriteHelp(CommandUsage(*help), out, err);
  // Handled before the general parsing, which demands a FILE that this command does not have.
  if (command == "codepages") {
    if (args.size() > 1) return UsageError(err, command, "codepages takes no arguments");
    return RunCodePages(out, err);
  }
  CommandLine cl;
  cl.command = command;
  std::string error;
  if (!ParseCommandLine(args, allowed, &cl, &error)) return UsageError(err, command, error);
  if (command == "info") return RunInfo(cl, out, err);
  if (command == "dump") return RunDump(cl, out, err, options);
  if (command == "locate") return RunLocate(cl, out, err);
  if (command == "create") return RunCreate(cl, out, err);
  if (command == "export") {
    // --output is another way to give export's second file name. Giving both is refused, so that
    // neither is silently dropped.
    if (const std::string* output = cl.Option("output")) {
      if (!cl.second.empty())
        return UsageError(err, command, "the output is named twice: --output and " + cl.second);
      cl.second = *output;
    }
    return RunExport(cl, out, err, options);
  }
  if (command == "schema") return RunSchema(cl, out, err);
  if (command == "check") return RunCheck(cl, out, err);
  // What is left after the tests above is load, the one command that reads the input stream.
  return RunLoad(cl, in, out, err, options);
}

}  // namespace pdxtool
