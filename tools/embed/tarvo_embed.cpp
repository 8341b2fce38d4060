// tarvo-embed: turns folders into C++ sources that the executable carries.
//
//   tarvo-embed tree   --root DIR --list FILES --out-cpp X.cpp --out-h X.h
//                      --header-name dir/x.h --namespace a::b --function name
//                      [--absent-ok --depfile X.cpp.d]
//   tarvo-embed assets (same options)
//   ... --walk --depfile X.cpp.d   (in place of the list's content: every
//                                   file below DIR when the tool runs)
//
// `tree` writes a table of EmbeddedFile {path, bytes} sorted by
// the bytes of the path, for embedded_tree::materialize_tree. `assets`
// writes the front end's AssetTable: every file brotli-compressed, placed by
// a perfect hash, with the script hash list and the page hash table.
// FILES lists one absolute path per line; keys are paths relative to DIR.
// With --absent-ok a listed file that does not exist is left out, and the
// depfile names the files read plus, for each absent one, the nearest
// existing folder that would receive it, so its arrival reruns the tool.
// Use it from CMake through tarvo_embed_tree / tarvo_embed_assets
// (tools/embed/embed.cmake).

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/policy/perfect_hash.h"
#include "support/fs.h"
#include "support/hash.h"

namespace {

namespace stdfs = std::filesystem;
using tarvo::shell::policy::Displacement;
using tarvo::shell::policy::phf_displace;
using tarvo::shell::policy::phf_hash;
using tarvo::shell::policy::PhfHash;

struct Options {
  std::string mode;
  stdfs::path root, list, out_cpp, out_h;
  std::string header_name, ns, function;
  bool absent_ok = false;
  bool walk = false;
  stdfs::path depfile;
};

[[noreturn]] void die(const std::string& text) {
  std::cerr << "tarvo-embed: " << text << "\n";
  std::exit(1);
}

std::string read_whole(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes only when the content changed, so unchanged outputs do not rebuild.
// Not synced: a build output lost to a power cut is made by the next build.
void write_if_changed(const stdfs::path& path, const std::string& content) {
  std::error_code ec;
  if (stdfs::exists(path, ec) && read_whole(path) == content) return;
  auto written = tarvo::fs::write_atomic(path, content, {.fsync = false, .create_parents = true});
  if (!written) die("cannot write " + path.string() + ": " + written.error().text());
}

// A C++ string literal, split into lines; octal escapes end after three
// digits, so no following character can extend them.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 96) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
      line += 1;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
      line += 4;
    }
  }
  return out + "\"";
}

struct File {
  std::string key;  // relative path with "/"
  std::string bytes;
};

// A path as a make-style depfile writes it.
std::string depfile_path(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

// The folder whose entries change when `path` is created: its parent, or
// the nearest ancestor that exists.
stdfs::path watched_folder(const stdfs::path& path) {
  std::error_code ec;
  auto dir = path.parent_path();
  while (dir.has_relative_path() && !stdfs::is_directory(dir, ec)) dir = dir.parent_path();
  return dir;
}

// Written on every run, changed or not: the build reads it after each run.
void write_depfile(const Options& o, std::vector<std::string> inputs) {
  std::sort(inputs.begin(), inputs.end());
  inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
  std::string text = depfile_path(o.out_cpp.string()) + ":";
  for (const auto& input : inputs) text += " \\\n  " + depfile_path(input);
  std::ofstream out(o.depfile, std::ios::binary | std::ios::trunc);
  out << text << "\n";
  if (!out) die("cannot write " + o.depfile.string());
}

// Every regular file below the root, sorted; a missing root is empty.
std::string walk_root(const Options& o) {
  std::vector<std::string> paths;
  std::error_code ec;
  if (!stdfs::is_directory(o.root, ec)) return {};
  for (auto it = stdfs::recursive_directory_iterator(o.root, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) paths.push_back(it->path().string());
  }
  if (ec) die("cannot walk " + o.root.string() + ": " + ec.message());
  std::sort(paths.begin(), paths.end());
  std::string text;
  for (const auto& p : paths) text += p + "\n";
  return text;
}

std::vector<File> read_files(const Options& o) {
  std::vector<File> files;
  std::vector<std::string> inputs;
  std::istringstream list(o.walk ? walk_root(o) : read_whole(o.list));
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    stdfs::path path(line);
    auto rel = path.lexically_relative(o.root).generic_string();
    if (rel.empty() || rel.starts_with("..")) die(line + " is not below " + o.root.string());
    std::error_code ec;
    const auto status = stdfs::status(path, ec);
    if (o.absent_ok && status.type() == stdfs::file_type::not_found) {
      inputs.push_back(watched_folder(path).string());
      continue;
    }
    if (!ec && !stdfs::is_regular_file(status)) die(line + " is not a file");
    files.push_back({rel, read_whole(path)});
    inputs.push_back(line);
  }
  if (!o.depfile.empty()) write_depfile(o, std::move(inputs));
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  for (size_t i = 1; i < files.size(); ++i) {
    if (files[i].key == files[i - 1].key) die("duplicate path " + files[i].key);
  }
  return files;
}

std::string header_guard_open() {
  return "// Generated by tarvo-embed; do not edit.\n#pragma once\n\n";
}

void emit_tree(const Options& o, const std::vector<File>& files) {
  std::string h = header_guard_open();
  h += "#include <span>\n\n#include \"support/embedded_file.h\"\n\nnamespace " + o.ns + " {\n\n";
  h += "std::span<const ::tarvo::EmbeddedFile> " + o.function + "();\n\n}\n";

  std::string cpp = "// Generated by tarvo-embed from " + o.root.string() + "; do not edit.\n";
  cpp += "#include \"" + o.header_name + "\"\n\nnamespace " + o.ns + " {\n\nnamespace {\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    cpp += "constexpr char kFile" + std::to_string(i) + "[] =\n    " + literal(files[i].bytes) + ";\n";
  }
  if (!files.empty()) {
    cpp += "\nconstexpr ::tarvo::EmbeddedFile kFiles[] = {\n";
    for (size_t i = 0; i < files.size(); ++i) {
      cpp += "    {" + literal(files[i].key) + ", {kFile" + std::to_string(i) + ", " +
             std::to_string(files[i].bytes.size()) + "}},\n";
    }
    cpp += "};\n";
  }
  cpp += "\n}  // namespace\n\nstd::span<const ::tarvo::EmbeddedFile> " + o.function + "() {\n  return " +
         (files.empty() ? std::string("{}") : std::string("kFiles")) + ";\n}\n\n}\n";
  write_if_changed(o.out_h, h);
  write_if_changed(o.out_cpp, cpp);
}

std::string brotli_compress(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    die("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Compress-hash-displace: buckets by g, largest first, each placed with the
// first (d1, d2) that lands all its keys on free slots.
std::optional<std::pair<std::vector<Displacement>, std::vector<size_t>>> build_phf(
    uint64_t seed, const std::vector<std::string>& keys) {
  const size_t n = keys.size();
  const size_t pairs = std::max<size_t>(1, (n + 4) / 5);
  std::vector<PhfHash> hashes;
  for (const auto& k : keys) hashes.push_back(phf_hash(seed, k));
  std::vector<std::vector<size_t>> buckets(pairs);
  for (size_t i = 0; i < n; ++i) buckets[hashes[i].g % pairs].push_back(i);
  std::vector<size_t> order(pairs);
  for (size_t i = 0; i < pairs; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });
  std::vector<Displacement> displacements(pairs, Displacement{0, 0});
  std::vector<std::optional<size_t>> slots(n);
  std::vector<size_t> placed;
  for (size_t b : order) {
    if (buckets[b].empty()) continue;
    bool done = false;
    for (uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !done; ++d2) {
        placed.clear();
        bool ok = true;
        for (size_t key : buckets[b]) {
          size_t slot = phf_displace(hashes[key], {d1, d2}) % n;
          if (slots[slot] || std::find(placed.begin(), placed.end(), slot) != placed.end()) {
            ok = false;
            break;
          }
          placed.push_back(slot);
        }
        if (!ok) continue;
        for (size_t i = 0; i < placed.size(); ++i) slots[placed[i]] = buckets[b][i];
        displacements[b] = {d1, d2};
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  std::vector<size_t> slot_to_key(n);
  for (size_t i = 0; i < n; ++i) slot_to_key[i] = *slots[i];
  return std::make_pair(displacements, slot_to_key);
}

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::string displacement_list(const std::vector<Displacement>& d) {
  std::string out;
  for (const auto& p : d) out += "    {" + std::to_string(p.d1) + "u, " + std::to_string(p.d2) + "u},\n";
  return out;
}

void emit_assets(const Options& o, const std::vector<File>& files) {
  std::vector<std::string> keys, pages;
  for (const auto& f : files) {
    keys.push_back("/" + f.key);
    if (f.key.ends_with(".html")) pages.push_back("/" + f.key);
  }
  uint64_t state = 0x5461727630393433ull;  // fixed, so the output is reproducible
  uint64_t seed = 0;
  std::optional<std::pair<std::vector<Displacement>, std::vector<size_t>>> table, page_table;
  for (int attempt = 0; attempt < 1000 && !(table && page_table); ++attempt) {
    seed = splitmix64(state);
    table = build_phf(seed, keys);
    page_table = table ? build_phf(seed, pages) : std::nullopt;
  }
  if (!table || !page_table) die("no perfect hash found");

  std::string h = header_guard_open();
  h += "#include \"shell/policy/asset_table.h\"\n\nnamespace " + o.ns + " {\n\n";
  h += "const ::tarvo::shell::policy::AssetTable& " + o.function + "();\n\n}\n";

  std::string cpp = "// Generated by tarvo-embed from " + o.root.string() + "; do not edit.\n";
  cpp += "#include \"" + o.header_name + "\"\n\nnamespace " + o.ns +
         " {\n\nnamespace {\n\nusing namespace ::tarvo::shell::policy;\n\n";
  std::vector<std::string> script_hashes;
  for (size_t i = 0; i < files.size(); ++i) {
    cpp += "constexpr char kData" + std::to_string(i) + "[] =\n    " + literal(brotli_compress(files[i].bytes)) +
           ";\n";
    if (keys[i].ends_with(".js") || keys[i].ends_with(".mjs")) {
      auto digest = tarvo::hash::sha256(files[i].bytes);
      script_hashes.push_back("'sha256-" +
                              tarvo::hash::base64_encode({reinterpret_cast<const char*>(digest.data()), digest.size()}) +
                              "'");
    }
  }
  const bool any = !files.empty();
  cpp += "\nconstexpr Displacement kPairs[] = {\n" + displacement_list(table->first) + "};\n";
  if (any) {
    cpp += "\nconstexpr AssetEntry kEntries[] = {\n";
    for (size_t slot : table->second) {
      // The size of the literal, without its terminating NUL.
      cpp += "    {" + literal(keys[slot]) + ", {kData" + std::to_string(slot) + ", sizeof kData" +
             std::to_string(slot) + " - 1}},\n";
    }
    cpp += "};\n";
  }
  if (!script_hashes.empty()) {
    cpp += "\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& s : script_hashes) cpp += "    " + literal(s) + ",\n";
    cpp += "};\n";
  }
  cpp += "\nconstexpr Displacement kPagePairs[] = {\n" + displacement_list(page_table->first) + "};\n";
  if (!pages.empty()) {
    // No page holds an inline script or style, so every page's list is empty.
    cpp += "\nconstexpr PageEntry kPages[] = {\n";
    for (size_t slot : page_table->second) cpp += "    {" + literal(pages[slot]) + ", {}},\n";
    cpp += "};\n";
  }
  cpp += "\nconstexpr AssetTable kTable{\n    " + std::to_string(seed) + "ull,\n    kPairs,\n    " +
         (any ? "kEntries" : "{}") + ",\n    " + (script_hashes.empty() ? "{}" : "kScriptHashes") +
         ",\n    kPagePairs,\n    " + (pages.empty() ? "{}" : "kPages") + ",\n};\n";
  cpp += "\n}  // namespace\n\nconst AssetTable& " + o.function + "() { return kTable; }\n\n}\n";
  write_if_changed(o.out_h, h);
  write_if_changed(o.out_cpp, cpp);
}

Options parse(int argc, char** argv) {
  if (argc < 2) die("usage: tarvo-embed tree|assets --root DIR --list FILE --out-cpp F --out-h F --header-name H "
                    "--namespace NS --function NAME [--absent-ok] [--depfile F]");
  Options o;
  o.mode = argv[1];
  for (int i = 2; i < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--absent-ok" || flag == "--walk") {
      (flag == "--walk" ? o.walk : o.absent_ok) = true;
      i -= 1;
      continue;
    }
    if (i + 1 == argc) die("missing value for " + flag);
    std::string value = argv[i + 1];
    if (flag == "--root") o.root = value;
    else if (flag == "--list") o.list = value;
    else if (flag == "--out-cpp") o.out_cpp = value;
    else if (flag == "--out-h") o.out_h = value;
    else if (flag == "--header-name") o.header_name = value;
    else if (flag == "--namespace") o.ns = value;
    else if (flag == "--function") o.function = value;
    else if (flag == "--depfile") o.depfile = value;
    else die("unknown option " + flag);
  }
  if (o.root.empty() || (o.list.empty() && !o.walk) || o.out_cpp.empty() || o.out_h.empty() || o.header_name.empty() ||
      o.ns.empty() || o.function.empty()) {
    die("missing option");
  }
  o.root = stdfs::weakly_canonical(o.root);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  auto files = read_files(options);
  if (options.mode == "tree") {
    emit_tree(options, files);
  } else if (options.mode == "assets") {
    emit_assets(options, files);
  } else {
    die("unknown mode " + options.mode);
  }
  return 0;
}
