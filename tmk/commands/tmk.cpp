// tmk.cpp - the data tool's entry: chooses the command.  What the commands
// share (the failures of the data library's opens, the file and text helpers) is in
// tmk_support.cpp.
#include <cstdio>
#include <string>
#include <string_view>

#include "toolkit/replace_file.h"
#include "tmk/commands/tmk.h"

namespace {

// Runs the data tool from its command line: the first argument picks one of five commands, and the
// arguments after it are handed to that command's function, whose result becomes the exit status.
// One usage text serves both help and errors. Help that was asked for goes to standard output with
// status 0, while a missing or unknown command sends the text to standard error with
// TOOL_BAD_INPUT. The text is a single literal joined from its lines, so a change to an option,
// default or file type in a command has to be made here by hand too.
const char USAGE[] =
    "usage: tmk import FILE DATAFILE [options]  make a data file from CSV, or from an SPSS\n"
    "                                           (.sav, .zsav, .por), Stata (.dta) or SAS\n"
    "                                           (.sas7bdat, .xpt) file\n"
    "         --type NAME=T   the storage of a column (T: 1, 2, 4, 8, S or Sn;\n"
    "                         A and An, as SPSS writes them, are S and Sn)\n"
    "         --na TEXT       (CSV) a cell of this text is missing (repeatable; default NA);\n"
    "                         an empty cell always is\n"
    "         --codes [NAME]  (CSV) texts stored as codes 1, 2, ... with the texts as value\n"
    "                         labels: column NAME (repeatable), or without a NAME (given\n"
    "                         after the file names) every text column\n"
    "         --codes-order natural|first|bytes  the order of the codes: natural (numbers\n"
    "                         within the texts as numbers: 0-39g/day, 40-79, 120+; the\n"
    "                         default), first (as the texts first appear) or bytes\n"
    "         --delimiter C   (CSV) the separator: , ; | or another character, tab, or blank\n"
    "                         (runs of blanks); found from the file's first 64 KB otherwise\n"
    "         --decimal C     (CSV) the decimal mark, . or , (found otherwise: , where the\n"
    "                         separator is not a comma and the numbers hold commas, no points)\n"
    "         --narrow        (SPSS, Stata, SAS, databases) numbers in the narrowest exact type\n"
    "       tmk import WORKBOOK DATAFILE [options]  make a data file from a sheet of an\n"
    "                                           .xlsx, .xlsm, .ods or .xls workbook\n"
    "         --sheet NAME|NUMBER  the sheet (tmk info WORKBOOK lists them); the first\n"
    "                         worksheet unless given\n"
    "         --no-header     the first row holds values, not names (named V1, V2, ...)\n"
    "         --dates         dates and times as texts (2024-01-31 13:45:00), not days\n"
    "                         since 1899-12-30; --type, --na, --codes and --narrow as for CSV\n"
    "       tmk import DATABASE DATAFILE --table NAME | --query \"SELECT ...\"\n"
    "                                           make a data file from a database's table or\n"
    "                                           query (DATABASE: sqlite:FILE.db or\n"
    "                                           postgresql://...)\n"
    "       tmk export DATAFILE [--to OUT]      write a data file as CSV, or as OUT (.sav,\n"
    "                                           .zsav, .por, .dta, .xpt) with the names and\n"
    "                                           labels its text lines keep\n"
    "         --version N     (.dta) Stata 114 to 119, default 118; (.xpt) SAS transport\n"
    "                         5 or 8, default 8\n"
    "         --unholdable refuse|missing  a number OUT cannot hold exactly (1e300 in .xpt)\n"
    "                         fails the export, naming it (refuse, the default), or is\n"
    "                         written as missing, how many said per variable (missing)\n"
    "       tmk export DATAFILE --to DATABASE --table NAME [--replace]\n"
    "                                           ... as a new table, value labels in NAME_labels\n"
    "       tmk info DATAFILE                   show what a file holds, and its values\n"
    "       tmk classes DATAFILE [NAME...]      class specifications for TAB from the values\n"
    "                                           (value labels where the file keeps them);\n"
    "                                           NAMEs given: a VARIABLES= line first, and the\n"
    "                                           lines under the names as given\n"
    "       tmk matrix CSV MATFILE              make a matrix file from CSV\n"
    "Texts are read and printed as UTF-8 and stored as Latin-1; --encoding bytes (import,\n"
    "export, info, classes) keeps the bytes as they are. A CSV text outside Latin-1 is\n"
    "refused; from other sources each character outside it is stored as \"?\", said on\n"
    "standard error per variable (a name left with only \"?\" becomes V and its number).\n"
    "A DATAFILE name without a \".\" among the last four characters of its file name\n"
    "(after the last \"/\", \"\\\" or \":\") gets \".TMK\".\n";

}  // namespace

// Checks run from the general to the particular: no command, help on a known command, the commands
// themselves, help on its own, and last the unknown name. Names are compared exactly, so "Import"
// is unknown.
int main(int argc, char** argv) {
  // Comes before any command runs, so that the handling is in place by the time one creates a
  // temporary file.
  temp_files_removed_on_signals();  // an interrupted command leaves no temporary file
  // This test also guards the reading of argv[1] below, and keeps argc - 2 from going negative.
  if (argc < 2) {
    std::fputs(USAGE, stderr);
    return TOOL_BAD_INPUT;
  }
  const std::string command = argv[1];
  // Help counts only as the sole argument after the command: "tmk import --help" has argc 3 and
  // prints the usage, while "tmk import a.csv --help" has argc 4 and goes to tmk_import as it
  // stands. The argc test comes first, so argv[2] is not read when it is absent.
  const bool asks_help =
      argc == 3 && (std::string_view(argv[2]) == "--help" || std::string_view(argv[2]) == "-h");
  // The command must be a known one, so "tmk foo --help" falls through to the unknown-command
  // error and does not pass for a success. A new command has to be added to this list as well as
  // to the calls below.
  if (asks_help && (command == "import" || command == "export" || command == "info" ||
                    command == "matrix" || command == "classes")) {
    std::fputs(USAGE, stdout);  // tmk COMMAND --help: the usage of all, as tmk --help
    return 0;
  }
  // The commands see only what follows their name: "tmk import a.csv b" passes a count of 2 with
  // "a.csv" at index 0, not a program name. "tmk import" alone passes a count of 0, so checking
  // for missing arguments is left to the command.
  if (command == "import") return tmk_import(argc - 2, argv + 2);
  if (command == "export") return tmk_export(argc - 2, argv + 2);
  if (command == "info") return tmk_info(argc - 2, argv + 2);
  if (command == "matrix") return tmk_matrix(argc - 2, argv + 2);
  if (command == "classes") return tmk_classes(argc - 2, argv + 2);
  // Further arguments are ignored here, so "tmk help import" prints the same text.
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(USAGE, stdout);
    return 0;
  }
  // The usage is passed as an argument and not as part of the format, so a percent sign added to
  // it would print as it is.
  std::fprintf(stderr, "tmk: unknown command \"%s\"\n%s", command.c_str(), USAGE);
  return TOOL_BAD_INPUT;
}
