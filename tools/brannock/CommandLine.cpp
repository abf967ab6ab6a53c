// Help texts, unknown commands and usage lines.
#include "CommandLine.h"

#include <algorithm>
#include <cctype>

namespace {

// Words the help pages and the answers to a bad command line. HelpFormatter reshapes what the
// parser would show, while the free functions below build single lines of text. UnknownCommandLine
// gets its candidates from SimilarCommands, which ranks them by Distance, and passes the words it
// shows through Quoted. UsageLine instead rewords a message the parser has already made. Nothing
// here prints: callers get the text or the formatter back.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() {
    label("Positionals", "Arguments");
    label("Subcommands", "Commands");
    label("SUBCOMMAND", "COMMAND");
    label("SUBCOMMANDS", "COMMANDS");
    column_width(26);
  }

  // The value's name only: "OUT", "N", never the parser's type or checks.
  std::string make_option_opts(const CLI::Option* opt) const override {
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();  // set by the command itself
    std::string name = opt->get_type_name();
    if (opt->get_positional() || name.empty()) return std::string();  // a flag, or a name shown already
    // Cut before the lookup below, which holds bare names: "UINT:UINT in [0 - 4294967296]" becomes
    // "UINT".
    const size_t colon = name.find(':');
    if (colon != std::string::npos) name.resize(colon);
    static const char* const kParserNames[] = {"TEXT", "UINT", "INT", "FLOAT", "NUMBER", "ENUM", "BOOLEAN", "VALUE"};
    if (std::find(std::begin(kParserNames), std::end(kParserNames), name) != std::end(kParserNames)) {
      // The parser's word for the type: the option's own name says more ("--port PORT").
      name = opt->get_lnames().empty() ? "VALUE" : opt->get_lnames().front();
      // The cast matters, as toupper is undefined for negative char values.
      for (char& c : name) c = c == '-' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    }
    return " " + name;
  }

  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string desc = opt->get_description();
    // A type size of 0 means a flag, which takes no value and so shows no default.
    if (opt->get_type_size() != 0 && !opt->get_default_str().empty())
      desc += " (default " + opt->get_default_str() + ")";
    return desc;
  }
};

// Edit distance (insertions, deletions, replacements) kept in one row: after pass i, row[j] is the
// distance from the first i letters of a to the first j of b.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Quoted(const std::string& word) {
  // A word from the command line is shown as printable ASCII only.
  std::string shown;
  for (unsigned char c : word.substr(0, 64)) shown += c >= 0x20 && c < 0x7f ? char(c) : '?';
  return "'" + shown + (word.size() > 64 ? "...'" : "'");
}

}  // namespace

std::shared_ptr<CLI::Formatter> MakeHelpFormatter() { return std::make_shared<HelpFormatter>(); }

std::string NamedCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] != '-') return word;
  }
  return std::string();
}

std::vector<std::string> SimilarCommands(const std::string& word, const std::vector<std::string>& names) {
  std::vector<std::pair<size_t, std::string>> near;
  for (const std::string& name : names) {
    const size_t distance = Distance(word, name);
    // One letter would be a prefix of too many names, so it must pass by distance alone.
    const bool prefix = word.size() >= 2 && name.compare(0, word.size(), word) == 0;
    // The limit is a third of the shorter word, at least 1. For "dump" it is 4 / 3 = 1: "dunp" (1
    // off) is near, "dmup" (2 off) is not.
    if (prefix || distance <= std::max<size_t>(1, std::min(word.size(), name.size()) / 3))
      near.push_back({prefix ? 0 : distance, name});
  }
  // Stable, so equally near names keep their order in `names`.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> similar;
  for (const auto& [distance, name] : near) similar.push_back(name);
  return similar;
}

std::string UnknownCommandLine(const std::string& word, const std::vector<std::string>& names) {
  const std::vector<std::string> similar = SimilarCommands(word, names);
  std::string line = "unknown command " + Quoted(word);
  if (similar.empty()) return line + " (see brannock --help for the commands)";
  line += " (did you mean ";
  for (size_t i = 0; i < similar.size() && i < 3; ++i)
    line += (i == 0 ? "" : i + 1 == std::min<size_t>(similar.size(), 3) ? " or " : ", ") + Quoted(similar[i]);
  return line + "?)";
}

std::string UsageLine(const std::string& parserText, const std::string& command) {
  std::string text = parserText;
  // "The following argument was not expected" reads as the tool's own words; "FILE is required" stays.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
    text[0] = char(text[0] - 'A' + 'a');
  return text + " (see brannock " + (command.empty() ? "" : command + " ") + "--help)";
}
