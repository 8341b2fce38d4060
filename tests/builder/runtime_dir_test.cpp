// The `parallel-host` folder: the carried host modules written once and left
// alone while unchanged, replaced whole when not.
#include "builder/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "builder/host_files.h"
#include "testlib/test_env.h"

namespace tarvo::builder {
namespace {

namespace stdfs = std::filesystem;

class RuntimeDirTest : public testing::TempEnvTest {};

ino_t inode(const stdfs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(RuntimeDirTest, WritesTheHostModulesOnceAndReplacesAChangedOne) {
  const AppPaths paths = resolve_app_paths();
  const stdfs::path folder = parallel_runtime_dir(paths).value();
  EXPECT_EQ(folder, root() / "xdg-data" / "com.darvel.vundstudio" / "parallel-host");
  for (auto name : host_module_names()) {
    ASSERT_TRUE(host_module(name)) << name;
    EXPECT_EQ(read_file(folder / name), *host_module(name)) << name;
  }
  // Every carried module is written, or the host could import one that is missing.
  for (const auto& file : host_files()) {
    if (file.path.ends_with(".mjs")) {
      EXPECT_TRUE(stdfs::is_regular_file(folder / file.path)) << file.path;
    }
  }
  const stdfs::path host = folder / kHostScript;
  const ino_t first = inode(host);
  ASSERT_TRUE(parallel_runtime_dir(paths));
  EXPECT_EQ(inode(host), first);  // unchanged bytes are not written again

  write_file(host, "// antigo\n");
  ASSERT_TRUE(parallel_runtime_dir(paths));
  EXPECT_EQ(read_file(host), *host_module(kHostScript));
  for (const auto& entry : stdfs::directory_iterator(folder)) EXPECT_FALSE(entry.path().string().ends_with(".tmp"));
}

TEST_F(RuntimeDirTest, AFolderInAModulesPlaceIsRefused) {
  const stdfs::path target = root() / "modulo.mjs";
  stdfs::create_directories(target / "dentro");
  const auto written = materialize(target, "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("não foi possível atualizar o executor do Builder: ")) << written.error();
  EXPECT_EQ(materialize(root() / "sem-pasta" / "modulo.mjs", "x").error().rfind("não foi possível preparar o executor do Builder: ", 0), 0u);
}

TEST_F(RuntimeDirTest, AnUnknownLocalDataFolderIsSaid) {
  AppPaths paths;
  paths.app_local_data_error = "HOME não definido";
  EXPECT_EQ(parallel_runtime_dir(paths).error(), "não foi possível acessar os dados locais do Tarvo: HOME não definido");
}

}  // namespace
}  // namespace tarvo::builder
