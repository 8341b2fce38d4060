// Listing both scopes and removing a program.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "pipelines/store.h"
#include "pipelines_env.h"
#include "support/fd.h"
#include "testlib/lock_waiter.h"

namespace tarvo::pipelines {
namespace {

namespace stdfs = std::filesystem;

// install writes the two files straight into a scope, so these tests need no import to run first.
// They then go through call, the way a request reaches the store, and look at both the answer and
// what is left on disk.
class Store : public testing::PipelinesTest {
 protected:
  // A program folder as an import leaves it, with `name` in program.json.
  stdfs::path install(const stdfs::path& scope, const std::string& folder, const std::string& name) {
    const stdfs::path at = scope / folder;
    write_file(at / "program.json", program_doc(folder, name).dump(2) + "\n");
    // The values are fixed, so a test can compare a whole entry, and a null importedAt in an
    // answer shows that this manifest was not used.
    write_file(at / "manifest.json",
               Json{{"compatibility", "compatible"}, {"importedAt", "2025-03-07T09:05:02.041Z"}, {"sourcePath", "/x.json"}}
                   .dump(2));
    return at;
  }

  // entries has to be an array whose objects hold a text under key; a null there would make get
  // throw.
  std::vector<std::string> listed(const Json& entries, const char* key = "name") {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry[key].get<std::string>());
    return out;
  }
};

TEST_F(Store, ListsBothScopesSortedByLowerCasedName) {
  // The folders are made in an order that differs from the expected one, so a listing that kept
  // the order of creation would fail.
  install(user_scope(), "b", "beta");
  install(user_scope(), "a1", "Alpha");
  install(project_scope(), "a2", "alpha");
  // The answer holds the project's copy as well, although "user" is passed here: the listing is
  // not narrowed to one scope.
  const Json entries = call("list_pipeline_programs", scoped(Json::object(), "user")).value();
  // Equal lower-cased names keep the order of gathering: user first.
  EXPECT_EQ(listed(entries), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
  // The whole object is compared, so a field added to the answer or dropped from it fails here. A
  // sound program carries error as null instead of leaving the key out.
  EXPECT_EQ(entries[0],
            (Json{{"id", "a1"}, {"scope", "user"}, {"path", (user_scope() / "a1").string()}, {"name", "Alpha"},
                  {"description", "Um programa"}, {"steps", 1}, {"importedAt", "2025-03-07T09:05:02.041Z"},
                  {"sourcePath", "/x.json"}, {"compatibility", "compatible"}, {"error", nullptr}}));
}

// A folder without a manifest is no program; one with a damaged manifest
// or program file is listed with the reason the agent will not run it.
TEST_F(Store, LeavesOutFoldersWithoutAProgramAndNamesDamagedOnes) {
  install(user_scope(), "good", "Bom");
  // A name that begins with a dot is left out even though both files in the folder are sound.
  install(user_scope(), ".old", "Velho");
  const stdfs::path broken = install(user_scope(), "broken", "Quebrado");
  write_file(broken / "manifest.json", "{nope");
  const stdfs::path no_manifest = install(user_scope(), "nomanifest", "Sem");
  stdfs::remove(no_manifest / "manifest.json");
  const stdfs::path latin = install(user_scope(), "latin", "Latin");
  write_file(latin / "program.json", "{\"name\":\"\xff\"}");
  const stdfs::path outside = install(root() / "elsewhere", "linked", "Ligado");
  // In the user's scope a link to a program folder is not listed, although its target is complete.
  stdfs::create_directory_symlink(outside, user_scope() / "linked");
  const stdfs::path odd = install(user_scope(), "odd", "ignored");
  // The manifest is valid JSON but no object, and the program is a list. The reason expected below
  // is the program's, and the manifest merely yields no values.
  write_file(odd / "manifest.json", "5");
  write_file(odd / "program.json", "[1,2]");
  const Json entries = call("list_pipeline_programs", Json{{"binary", binary()}}).value();
  // The order shows which name a damaged copy is sorted by. Its program.json says "Quebrado",
  // which would come last, but broken stands second, right after "Bom", so it is listed by its id.
  EXPECT_EQ(listed(entries, "id"), (std::vector<std::string>{"good", "broken", "latin", "odd"}));
  EXPECT_EQ(entries[0]["error"], nullptr);
  EXPECT_EQ(entries[1]["error"], "não foi possível ler o manifesto: manifest.json não é JSON válido");
  EXPECT_EQ(entries[1]["importedAt"], nullptr);
  // The bad byte is the tenth of the text, and column 11 is the closing quote after it.
  EXPECT_EQ(entries[2]["error"],
            "programa importado está inválido: JSON inválido: invalid unicode code point at line 1 column 11");
  EXPECT_EQ(entries[3]["name"], "odd");
  EXPECT_EQ(entries[3]["description"], "");
  EXPECT_EQ(entries[3]["steps"], 0);
  EXPECT_EQ(entries[3]["importedAt"], nullptr);
  EXPECT_EQ(entries[3]["sourcePath"], nullptr);
  EXPECT_EQ(entries[3]["compatibility"], "unknown");
  EXPECT_EQ(entries[3]["error"], "programa importado está inválido: o programa precisa ser um objeto JSON");

  // Removing the link's name removes the link alone.
  EXPECT_EQ(call("remove_pipeline_program", Json{{"binary", binary()}, {"programId", "linked"}}).value(),
            (user_scope() / "linked").string());
  // symlink_status looks at the link itself. Without it exists would follow the link and answer
  // for the target.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(user_scope() / "linked")));
  EXPECT_TRUE(stdfs::exists(outside / "program.json"));
}

// A blank project path means no project and narrows the listing to the user's scope, but a path
// that names a missing folder fails the whole request, even though the user's programs could be
// read.
TEST_F(Store, ListingRequestsAndTheirFailures) {
  install(user_scope(), "u", "U");
  // The three-element array form, and a blank project path: user scope only.
  const Json array_form = Json::array({binary(), nullptr, "  "});
  EXPECT_EQ(listed(call("list_pipeline_programs", array_form).value(), "id"), std::vector<std::string>{"u"});
  EXPECT_EQ(call("list_pipeline_programs", Json{{"binary", binary()}, {"projectPath", (root() / "gone").string()}})
                .error(),
            "não foi possível validar a pasta do projeto: No such file or directory (os error 2)");
  // A folder that does not exist contributes nothing.
  stdfs::remove_all(user_scope());
  EXPECT_EQ(call("list_pipeline_programs", scoped()).value(), Json::array());
  set_env("FAKE_VUND_CONFIG_PATH_TEXT", "\"\"");
  EXPECT_EQ(call("list_pipeline_programs", scoped()).error(), "o Vund não informou a pasta de configuração do usuário");
}

TEST_F(Store, ScopeRules) {
  write_file(root() / "file.txt", "x");
  struct Case {
    Json request;
    std::string error;
  };
  // The scope is compared exactly, without trimming or lowering. The project cases carry no binary
  // and still reach the checks of the project folder, so that scope does not need it. A file in
  // place of the folder and a missing folder give different messages. The last case names no scope
  // and gets as far as looking for the program.
  const Case cases[] = {
      {Json{{"binary", binary()}, {"scope", "User"}, {"programId", "x"}}, "escopo de pipelines inválido"},
      {Json{{"binary", binary()}, {"scope", " user"}, {"programId", "x"}}, "escopo de pipelines inválido"},
      {Json{{"scope", "project"}, {"programId", "x"}}, "selecione um projeto para usar pipelines nesse escopo"},
      {Json{{"scope", "project"}, {"projectPath", " "}, {"programId", "x"}},
       "selecione um projeto para usar pipelines nesse escopo"},
      {Json{{"scope", "project"}, {"projectPath", (root() / "file.txt").string()}, {"programId", "x"}},
       "a pasta do projeto não existe"},
      {Json{{"scope", "project"}, {"projectPath", (root() / "gone").string()}, {"programId", "x"}},
       "não foi possível validar a pasta do projeto: No such file or directory (os error 2)"},
      {Json{{"binary", binary()}, {"programId", "x"}}, "programa não encontrado"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("remove_pipeline_program", c.request).error(), c.error) << c.request;
}

TEST_F(Store, RemovalTestsTheIdAsGiven) {
  // The id is refused before the disk is consulted, and as given: trimming " a" would turn it into
  // a different, valid id. 65 characters are one too many, and 64 are accepted below.
  for (const std::string& bad : std::vector<std::string>{"-a", "a-", "aB", "a_b", "", " a", std::string(65, 'a')}) {
    EXPECT_EQ(call("remove_pipeline_program", scoped({{"programId", bad}})).error(), "id de programa inválido") << bad;
  }
  // con has the form of a slug, and removal asks for no more than that. The folder is also empty,
  // so neither a manifest nor a program file is needed to remove it.
  stdfs::create_directories(project_scope() / "con");
  stdfs::create_directories(project_scope() / std::string(64, 'a'));
  write_file(project_scope() / "plain", "not a folder");
  EXPECT_EQ(call("remove_pipeline_program", scoped({{"programId", "con"}})).value(), (project_scope() / "con").string());
  EXPECT_TRUE(call("remove_pipeline_program", scoped({{"programId", std::string(64, 'a')}})).has_value());
  // A plain file with a valid name counts as no program, and the next check makes sure that it was
  // not deleted.
  EXPECT_EQ(call("remove_pipeline_program", scoped({{"programId", "plain"}})).error(), "programa não encontrado");
  EXPECT_TRUE(stdfs::exists(project_scope() / "plain"));
}

// The hidden folders of an import or a removal belong to the operation
// holding the store's kernel lock (another process's, here): a removal
// waits for that lock, and only then removes those whose names are exactly
// ours, a link among them as a link.
TEST_F(Store, HiddenFoldersAreRemovedOnlyUnderTheStoresLock) {
  install(project_scope(), "keep", "Fica");
  install(project_scope(), "gone", "Vai");
  const std::string uuid = "0f8e2a7c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  // The two forms that may be swept: importing with eight lower-case hexadecimal digits, and
  // removing with a lower-case UUID.
  const std::vector<std::string> ours = {".flow.importing-0123abcd", ".flow.removing-" + uuid};
  // Each of these misses the pattern by a little: upper-case digits, an upper-case letter in the
  // id, a suffix, one digit too many. A looser match would delete folders that belong to someone
  // else.
  const std::vector<std::string> others = {".flow.importing-0123ABCD", ".Flow.removing-" + uuid,
                                           ".flow.importing-0123abcd.bak", ".flow.removing-" + uuid + "0", ".cache"};
  for (const auto& name : ours) write_file(project_scope() / name / "program.json", "{}");
  for (const auto& name : others) write_file(project_scope() / name / "program.json", "{}");
  const stdfs::path outside = root() / "outside";
  write_file(outside / "program.json", "{}");
  const std::string linked = ".link.removing-" + uuid;
  stdfs::create_directory_symlink(outside, project_scope() / linked);

  Fd other(::open(project_scope().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(other);
  // The lock is on the scope's folder itself. flock belongs to the open file description, so this
  // separate open conflicts with the store's own even inside one process and can stand in for
  // another.
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  // The optional keeps a call that never answered apart from one that answered with an error.
  std::optional<Result<Json>> answer;
  const tarvo::testing::LockWaitWatch watch;
  // answer is written by the thread and read only after the join, so it needs no lock. Until then
  // the checks are EXPECT and not ASSERT: returning early would destroy a joinable std::thread,
  // which ends the process.
  std::thread removal([&] { answer = call("remove_pipeline_program", scoped({{"programId", "gone"}})); });
  // This has to come before the look at the folders. Their still being there proves something only
  // once the removal is known to be waiting at the lock, not merely slow to start.
  EXPECT_TRUE(watch.waited());
  for (const auto& name : ours) EXPECT_TRUE(stdfs::exists(project_scope() / name)) << name;
  // The unlock must precede the join, or the removal would wait for the lock and the test for the
  // removal.
  EXPECT_EQ(::flock(other.get(), LOCK_UN), 0);
  removal.join();

  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  for (const auto& name : ours) EXPECT_FALSE(stdfs::exists(project_scope() / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(stdfs::exists(project_scope() / name / "program.json")) << name;
  // The link is gone while the files behind it, checked next, are still there: the sweep removed
  // the link and did not descend into it.
  EXPECT_FALSE(stdfs::is_symlink(project_scope() / linked));
  EXPECT_TRUE(stdfs::exists(outside / "program.json"));
  EXPECT_TRUE(stdfs::exists(project_scope() / "keep" / "program.json"));
  EXPECT_FALSE(stdfs::exists(project_scope() / "gone"));
}

TEST_F(Store, AProjectVundLinkLeavingTheProjectIsRefused) {
  // The program sits under outside/pipelines, so it would be found through the link if .vund were
  // followed.
  install(root() / "outside" / "pipelines", "x", "Fora");
  stdfs::create_directory_symlink(root() / "outside", project_dir() / ".vund");
  EXPECT_EQ(call("remove_pipeline_program", scoped({{"programId", "x"}})).error(),
            "a pasta .vund do projeto aponta para fora do projeto");
  EXPECT_TRUE(stdfs::exists(root() / "outside" / "pipelines" / "x"));
  // Nor is anything read through it, or through a link at .vund/pipelines:
  // the listing names the link instead.
  for (const bool inner : {false, true}) {
    // The first round uses the link at .vund made above. The second replaces it with a real folder
    // whose pipelines entry is the link, so checking .vund alone would not be enough. remove
    // deletes the link and leaves its target.
    if (inner) {
      stdfs::remove(project_dir() / ".vund");
      stdfs::create_directories(project_dir() / ".vund");
      stdfs::create_directory_symlink(root() / "outside" / "pipelines", project_dir() / ".vund" / "pipelines");
    }
    const auto listing = call("list_pipeline_programs", scoped());
    // The whole request fails, instead of returning an empty list that would look like a project
    // without programs.
    ASSERT_FALSE(listing) << listing->dump();
    EXPECT_EQ(listing.error(), "a pasta .vund do projeto aponta para fora do projeto");
  }
}

TEST_F(Store, AProjectProgramsFilesAreNotReadThroughLinks) {
  const stdfs::path outside = install(root() / "elsewhere", "linked", "Fora");
  install(project_scope(), "plain", "Dentro");
  const stdfs::path linked = project_scope() / "linked";
  // Here the program folder is real and only the two files in it are links, so a check of the
  // folder alone would let them through.
  stdfs::create_directories(linked);
  for (const char* file : {"program.json", "manifest.json"}) stdfs::create_symlink(outside / file, linked / file);
  // Listed by its id, as a copy the agent refuses: nothing read from outside.
  const Json entries = call("list_pipeline_programs", scoped()).value();
  // The second entry shows the id "linked" and not "Fora", the name in the outside program.json,
  // so that file had no effect on the listing.
  EXPECT_EQ(listed(entries), (std::vector<std::string>{"Dentro", "linked"}));
  EXPECT_EQ(entries[1]["error"],
            "não foi possível ler o manifesto: manifest.json é um link simbólico; num projeto o destino não é lido");
  EXPECT_EQ(entries[1]["importedAt"], nullptr);
}

}  // namespace
}  // namespace tarvo::pipelines
