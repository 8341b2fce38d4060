// A full disk under the catalog: the WAL index cannot be reserved, and every
// catalog command answers an I/O error instead of dying on a store into a
// page of it that has no block.
#include <gtest/gtest.h>

#include "catalog/catalog_env.h"
#include "durability/durability_env.h"

namespace tarvo::testing {
namespace {

class CatalogFullDisk : public WithFaults<catalog::testing::CatalogTest> {};

TEST_F(CatalogFullDisk, CommandsAnswerAnErrorWhileTheIndexCannotBeReserved) {
  project("first");
  // No connection left open: the next one maps the index afresh.
  state().changes->forget();
  disk_full(true);
  for (const char* command : {"list_catalog", "create_project"}) {
    const Json args = command == std::string_view("list_catalog")
                          ? Json{{"request", Json::object()}}
                          : Json{{"request", {{"name", "second"}, {"folderPath", folder("second")}}}};
    const std::string error = err(command, args);
    EXPECT_NE(error.find("disk I/O error"), std::string::npos) << command << ": " << error;
  }
  disk_full(false);
  const Json listed = ok("list_catalog", {{"request", Json::object()}});
  EXPECT_EQ(listed["projectCount"], 1);
}

}  // namespace
}  // namespace tarvo::testing
