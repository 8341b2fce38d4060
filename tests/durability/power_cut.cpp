/*
 * Rebuilds a folder from a log of syncs. The constructor writes the present tree as the log's
 * first events, then sets the environment variables that point the preloaded library at the same
 * log; the destructor unsets them, and as they are process-wide, two journals must not overlap.
 * Restoring replays a prefix of the log into maps keyed by inode, then builds the tree from the
 * root's last synced listing downwards.
 */
#include "durability/power_cut.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace tarvo::testing {

namespace stdfs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty, with no error.
std::string slurp(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void spill(const stdfs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Hex keeps a name with spaces or newlines a single field of a listing line: "a b" becomes
// "612062".
std::string to_hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string from_hex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

struct stat lstat_of(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot inspect " + path.string());
  return st;
}

// One life of an inode: its number and how many creations reused it.
using Identity = std::tuple<dev_t, ino_t, int>;

// One line of a folder's listing; target is filled for links only.
struct Entry {
  char kind;
  Identity identity;
  std::string name;
  std::string target;
};

}  // namespace

PowerCutJournal::PowerCutJournal(stdfs::path root, stdfs::path folder)
    : root_(std::move(root)), folder_(std::move(folder)) {
  stdfs::create_directories(folder_);
  const struct stat top = lstat_of(root_);
  root_dev_ = top.st_dev;
  root_ino_ = top.st_ino;
  // The tree as it is now: every folder's entries and every file's bytes.
  std::ofstream events(folder_ / "events", std::ios::binary | std::ios::trunc);
  size_t blob = 0;
  // Each folder becomes a 'D' event whose blob lists its entries, each regular file an 'F' event
  // whose blob is its bytes. Entries of kind 'o' are listed, but a restore does not create them.
  const std::function<void(const stdfs::path&)> walk = [&](const stdfs::path& dir) {
    std::string listing;
    for (const auto& item : stdfs::directory_iterator(dir)) {
      const struct stat st = lstat_of(item.path());
      const char kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'o';
      listing += std::string(1, kind) + " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                 to_hex(item.path().filename().string());
      if (kind == 'l') listing += " " + to_hex(stdfs::read_symlink(item.path()).string());
      listing += "\n";
      if (kind == 'd') walk(item.path());
      if (kind == 'f') {
        const std::string name = "base-" + std::to_string(blob++);
        spill(folder_ / name, slurp(item.path()));
        events << "F " << st.st_dev << " " << st.st_ino << " " << name << "\n";
      }
    }
    const struct stat st = lstat_of(dir);
    const std::string name = "base-" + std::to_string(blob++);
    spill(folder_ / name, listing);
    events << "D " << st.st_dev << " " << st.st_ino << " " << name << "\n";
  };
  walk(root_);
  // Closing flushes the baseline before the library is told of the folder, so later events follow
  // it.
  events.close();
  ::setenv("TARVO_FAULTS_ROOT", root_.c_str(), 1);
  ::setenv("TARVO_FAULTS_JOURNAL", folder_.c_str(), 1);
}

PowerCutJournal::~PowerCutJournal() {
  ::unsetenv("TARVO_FAULTS_JOURNAL");
  ::unsetenv("TARVO_FAULTS_ROOT");
}

std::vector<PowerCutJournal::Event> PowerCutJournal::events() const {
  std::vector<Event> out;
  std::istringstream lines(slurp(folder_ / "events"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Event e{};
    unsigned long dev = 0;
    unsigned long ino = 0;
    fields >> e.kind >> dev >> ino >> e.blob;
    e.dev = static_cast<dev_t>(dev);
    e.ino = static_cast<ino_t>(ino);
    out.push_back(std::move(e));
  }
  return out;
}

// Counts every line of the log, the baseline's and the 'N' ones too, so it is a position to pass
// to restore.
size_t PowerCutJournal::mark() const { return events().size(); }

stdfs::path PowerCutJournal::restore(size_t syncs, const stdfs::path& into) const {
  std::map<std::pair<dev_t, ino_t>, int> lives;
  std::map<Identity, std::string> bytes;
  std::map<Identity, std::vector<Entry>> folders;
  const auto all = events();
  // A count beyond the end of the log replays all of it.
  for (size_t i = 0; i < std::min(syncs, all.size()); ++i) {
    const Event& e = all[i];
    const auto number = std::make_pair(e.dev, e.ino);
    // A reused inode number starts a new life. If inode 42 was synced as "old", then removed and
    // its number given to a new file, the new one is life 1 and cannot inherit "old".
    if (e.kind == 'N') {
      ++lives[number];
      continue;
    }
    const Identity identity{e.dev, e.ino, lives[number]};
    const std::string blob = slurp(folder_ / e.blob);
    if (e.kind == 'F') {
      bytes[identity] = blob;
      continue;
    }
    std::vector<Entry> entries;
    std::istringstream lines(blob);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      Entry entry{};
      unsigned long dev = 0;
      unsigned long ino = 0;
      std::string name;
      std::string target;
      fields >> entry.kind >> dev >> ino >> name >> target;
      const auto child = std::make_pair(static_cast<dev_t>(dev), static_cast<ino_t>(ino));
      // The child's life is fixed as of this sync, so a later reuse of its number does not change
      // what this listing refers to.
      entry.identity = {child.first, child.second, lives[child]};
      entry.name = from_hex(name);
      entry.target = from_hex(target);
      entries.push_back(std::move(entry));
    }
    // A later listing replaces the earlier one whole, which is how synced removals and renames
    // drop the old name.
    folders[identity] = std::move(entries);
  }

  stdfs::remove_all(into);
  stdfs::create_directories(into);
  const std::function<void(const Identity&, const stdfs::path&, int)> build = [&](const Identity& dir,
                                                                                 const stdfs::path& at, int depth) {
    const auto found = folders.find(dir);
    // Listings synced at different times can contradict each other: after a move, two folders may
    // each list the other. The depth limit ends such a loop.
    if (found == folders.end() || depth > 64) return;  // never synced: empty
    for (const Entry& entry : found->second) {
      const stdfs::path path = at / entry.name;
      if (entry.kind == 'd') {
        stdfs::create_directory(path);
        build(entry.identity, path, depth + 1);
      } else if (entry.kind == 'f') {
        const auto content = bytes.find(entry.identity);
        // The name was synced but the bytes were not, so the file exists and is empty.
        spill(path, content == bytes.end() ? std::string() : content->second);
      } else if (entry.kind == 'l') {
        stdfs::create_symlink(entry.target, path);
      }
    }
  };
  // The root existed before the log began, hence life 0.
  build(Identity{root_dev_, root_ino_, 0}, into, 0);
  return into;
}

}  // namespace tarvo::testing
