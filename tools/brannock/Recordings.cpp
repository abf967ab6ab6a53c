// Gathering the recordings of a command line.
#include "Recordings.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Console.h"
#include "FileSet.h"
#include "TextEscape.h"

void Recordings::AddTo(CLI::App* sub, const char* what) {
  sub->add_option("FILE", paths, what)->required();
  sub->add_flag("-r,--recursive", recursive, "in a folder, take the recordings of its sub-folders too");
  sub->add_option("-j,--jobs", jobs, "how many recordings are read at once (default: one per core)");
}

bool Recordings::Gather(std::vector<std::string>& files) const {
  FileSet set;
  bool ok = true;
  for (const std::string& path : paths) {
    std::string reason;
    // A path that fails is reported and turns ok false, but the loop goes on, so the files of the
    // other paths are still gathered.
    if (!set.Add(path, recursive, &reason)) ok = Console::Fail(reason) == 0;
  }
  files = set.Files();
  return ok;
}

bool Recordings::Several(const std::vector<std::string>& files) const {
  // Only one path that gave one file needs the stat: a folder holding a single recording still
  // counts as several, the same recording named directly does not.
  if (files.size() != 1 || paths.size() != 1) return true;
  struct stat st;
  return ::stat(paths[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Recordings::RunEach(const std::vector<std::string>& files, bool json, const Work& work, const Done& done,
                        bool prefix, int lost, const FileRunner::Output& output) const {
  int worst = 0;
  FileRunner::Run(
      files.size(), jobs,
      [&](size_t index, std::string& summary) {
        // The prefix is set just for this piece of work and cleared right after it, so lines
        // printed later do not carry this recording's name.
        if (!json && prefix) Console::SetLinePrefix(EscapeText(files[index]) + ": ");
        const int status = work(files[index], summary);
        Console::SetLinePrefix("");
        return status;
      },
      [&](size_t index, int status, const std::string& summary) {
        // A negative status has to be replaced before the maximum is taken: with worst at 0, a
        // status of -1 would lose and the dead piece would count as a success.
        if (status < 0) {
          FileFailure(files[index], "the reading stopped: its process ended on a signal", json);
          status = lost;
        }
        worst = std::max(worst, status);
        if (done) done(index, status, summary);
      },
      output);
  return worst;
}

int FileFailure(const std::string& path, const std::string& reason, bool jsonObject) {
  if (jsonObject) {
    // The dump has no indentation and escapes non-ASCII characters, so each failure is a single
    // line of plain ASCII among the other objects.
    const nlohmann::ordered_json line = {{"format", 1}, {"file", JsonSafeText(path)}, {"error", JsonSafeText(reason)}};
    Console::Out(line.dump(-1, ' ', true) + "\n");
  }
  return Console::Fail(path + ": " + reason);
}
