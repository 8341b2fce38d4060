/*
 * Checks how a file name alone decides its lower-cased extension, its kind and its language, and
 * which extensions the openers refuse. No file is created, since the functions work on the text of
 * the name.
 */
#include "files/kinds.h"

#include <gtest/gtest.h>

#include "files/openers.h"

namespace tarvo::files {
namespace {

TEST(FileKinds, ExtensionKindAndLanguageTable) {
  struct Case {
    const char* name;
    std::optional<std::string> extension;
    std::string_view kind;
    std::optional<std::string> language;
  };
  // Only the part after the last dot counts, so archive.tar.gz gives gz. A leading dot starts no
  // extension: .env has none, while local.env has env. A trailing dot gives an empty extension,
  // which differs from none at all. Lower-casing reaches beyond ASCII, as the accented capital in
  // photo shows. An extension without a language name of its own is returned as the language, as
  // with bin.
  const Case cases[] = {
      {"README.MD", "md", "markdown", "markdown"},
      {"notes.mdx", "mdx", "markdown", "markdown"},
      {"App.TSX", "tsx", "text", "tsx"},
      {"main.ts", "ts", "text", "typescript"},
      {"lib.mjs", "mjs", "text", "javascript"},
      {"view.jsx", "jsx", "text", "jsx"},
      {"main.rs", "rs", "text", "rust"},
      {"tool.py", "py", "text", "python"},
      {"data.jsonc", "jsonc", "text", "json"},
      {"ci.yml", "yml", "text", "yaml"},
      {"Cargo.toml", "toml", "text", "toml"},
      {"site.scss", "scss", "text", "css"},
      {"index.htm", "htm", "text", "html"},
      {"setup.ps1", "ps1", "text", "powershell"},
      {"main.go", "go", "text", "go"},
      {"run.SH", "sh", "text", "sh"},
      {"report.pdf", "pdf", "pdf", "pdf"},
      {"logo.AVIF", "avif", "image", "avif"},
      {"archive.tar.gz", "gz", "archive", "gz"},
      {"pack.7z", "7z", "archive", "7z"},
      {"Makefile", std::nullopt, "unknown", std::nullopt},
      {"Dockerfile", std::nullopt, "unknown", std::nullopt},
      {".env", std::nullopt, "unknown", std::nullopt},
      {".gitignore", std::nullopt, "unknown", std::nullopt},
      {"local.env", "env", "text", "env"},
      {"notes.", "", "unknown", ""},
      {"release-1.2", "2", "unknown", "2"},
      {"photo.\xc3\x89PS", "\xc3\xa9ps", "unknown", "\xc3\xa9ps"},
      {"binary.bin", "bin", "unknown", "bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_extension(c.name), c.extension) << c.name;
    EXPECT_EQ(file_kind(c.name), c.kind) << c.name;
    EXPECT_EQ(language(c.name), c.language) << c.name;
  }
  // A whole path is accepted as well as a bare name.
  EXPECT_EQ(file_kind("/work/app/docs/README.md"), "markdown");
}

TEST(FileKinds, RefusedOpenerExtensions) {
  for (const char* ext : {"js",  "sh",  "py",  "exe", "msi", "com",     "scr",       "bat",     "cmd",     "ps1",
                          "vbs", "lnk", "url", "reg", "hta", "pyw",     "jar",       "wsf",     "wsh",     "jse",
                          "vbe", "cpl", "pif", "msc", "zsh", "command", "appref-ms", "desktop", "appimage"}) {
    EXPECT_TRUE(is_refused_opener_extension(ext)) << ext;
  }
  // The check compares exact lower-case text, so JS passes as not refused. Callers must lower the
  // extension first, as lower_extension does.
  for (const char* ext : {"pdf", "txt", "md", "png", "", "JS"}) EXPECT_FALSE(is_refused_opener_extension(ext)) << ext;
}

}  // namespace
}  // namespace tarvo::files
