// Previewing and importing a program file, through the registry and through
// tarvo-invoke processes.
#include "pipelines/import.h"

#include <chrono>
#include <regex>

#include "pipelines_env.h"
#include "support/hash.h"

namespace tarvo::pipelines {
namespace {

namespace stdfs = std::filesystem;

// Checks that a program file can be previewed without touching disk and imported with a manifest,
// or refused with nothing left behind. The fixture writes source files under root()/sources. Tests
// then reach the import code in three ways: call goes through the registry in this process, invoke
// starts a process of its own, and import_pipeline_program_blocking is called directly where a
// test has to step in between two writes. A preview's sourceHash can be handed to the import as
// expectedSourceHash, which ties the two steps to the same bytes. Messages are compared in full,
// so rewording one breaks these tests.
class Import : public testing::PipelinesTest {
 protected:
  stdfs::path source(const std::string& name, const std::string& body) {
    const stdfs::path at = root() / "sources" / name;
    write_file(at, body);
    return at;
  }
  // The text is indented, so it differs from the compact dump() that some tests later write over
  // the same path, even before any field changes.
  stdfs::path program_source(const std::string& id = "review-flow", const std::string& name = "program.json") {
    return source(name, program_doc(id).dump(2));
  }
};

// Detection takes the text and the file name as plain strings, so no file is written here.
TEST_F(Import, DetectionRules) {
  const std::string valid = program_doc("p").dump();
  struct Case {
    std::string text;
    std::string file;
    std::string compatibility;
    std::vector<std::string> errors;
  };
  const std::string yaml = "YAML não é aceito como fonte de programa; use o mesmo schema em JSON";
  const std::string not_json_file = "programas precisam ser arquivos .json";
  const std::string no_steps = "o arquivo não parece um programa de pipeline (falta `steps`)";
  // The name is judged before the text: a valid program still fails as .yaml, .txt or with no
  // extension. The name ".json" counts as having no extension, case is ignored, and an empty name
  // passes. Without a `steps` key that one error stands alone, even for {"name":1}; with the key
  // present, even as null, the field errors are gathered together, five of them for
  // {"steps":null}.
  const Case cases[] = {
      {valid, "program.yaml", "incompatible", {yaml}},
      {valid, "program.YML", "incompatible", {yaml}},
      {valid, "program.txt", "incompatible", {not_json_file}},
      {valid, "program", "incompatible", {not_json_file}},
      {valid, ".json", "incompatible", {not_json_file}},
      {valid, "program.JSON", "compatible", {}},
      {valid, "", "compatible", {}},
      {"{\"name\":1}", "package.json", "incompatible", {no_steps}},
      {"[1]", "a.json", "incompatible", {no_steps}},
      {"nope", "a.json", "incompatible", {"JSON inválido: expected ident at line 1 column 2"}},
      {"{\"steps\":null}", "a.json", "incompatible",
       {"campo obrigatório `id` ausente", "campo obrigatório `name` ausente", "campo obrigatório `description` ausente",
        "campo obrigatório `limits` ausente", "steps precisa ser uma lista"}},
  };
  for (const auto& c : cases) {
    const auto detection = detect_pipeline_program(c.text, c.file);
    EXPECT_EQ(detection.compatibility, c.compatibility) << c.file << " " << c.text;
    EXPECT_EQ(detection.errors, c.errors) << c.file << " " << c.text;
    // A program comes back for "compatible" and "adaptable" alike, so its presence alone does not
    // mean the text was taken without warnings.
    EXPECT_EQ(detection.program.has_value(), c.compatibility != "incompatible");
  }
  // An unknown field does not block the program. It lowers the result to "adaptable" and is named
  // in a warning.
  Json adapted = program_doc("p");
  adapted["extra"] = true;
  const auto detection = detect_pipeline_program(adapted.dump(), "a.json");
  EXPECT_EQ(detection.compatibility, "adaptable");
  EXPECT_EQ(detection.warnings, std::vector<std::string>{"campo desconhecido `extra` ignorado"});
}

TEST_F(Import, PreviewShowsTheCandidate) {
  Json doc = program_doc("review-flow");
  doc["note"] = 1;
  const stdfs::path at = source("review.json", doc.dump());
  // The path starts at the home folder and climbs out of it. The answer must carry the plain
  // absolute path, so both the tilde and the ".." have to be resolved before it is reported.
  const Json preview =
      call("preview_pipeline_import", scoped({{"sourcePath", "~/../sources/review.json"}})).value();
  EXPECT_EQ(preview["sourcePath"], at.string());
  EXPECT_EQ(preview["targetPath"], project_scope().string());
  EXPECT_EQ(preview["sourceHash"], hash::sha256_hex(doc.dump()));
  // The whole object is compared, so adding or dropping a candidate field fails here. "steps" is
  // the number of steps, not the list, and "warning" repeats the sole entry of "warnings".
  EXPECT_EQ(preview["candidates"],
            Json::array({Json{{"id", "review-flow"}, {"name", "Programa"}, {"description", "Um programa"}, {"steps", 1},
                              {"compatibility", "adaptable"}, {"compatible", true},
                              {"warning", "campo desconhecido `note` ignorado"}, {"errors", Json::array()},
                              {"warnings", {"campo desconhecido `note` ignorado"}}, {"alreadyInstalled", false}}}));
  // A preview must not even create the scope folder.
  EXPECT_FALSE(stdfs::exists(project_scope()));
  // The two failures come from different stages: a missing file stops at validation, while a
  // directory passes that stage and fails only when it is read.
  EXPECT_EQ(call("preview_pipeline_import", scoped({{"sourcePath", (root() / "gone.json").string()}})).error(),
            "não foi possível validar o arquivo do programa: No such file or directory (os error 2)");
  EXPECT_EQ(call("preview_pipeline_import", scoped({{"sourcePath", root().string()}})).error(),
            "não foi possível ler o arquivo do programa: Is a directory (os error 21)");
}

TEST_F(Import, SizeLimitIsTestedOnTheFile) {
  std::string body = program_doc("big").dump();
  // Spaces after the closing brace are still valid JSON, so the file reaches exactly the limit
  // without changing the program. The body must start out smaller than the limit, or the unsigned
  // subtraction would wrap.
  body += std::string(kMaxProgramBytes - body.size(), ' ');
  const stdfs::path exact = source("exact.json", body);
  const Json fits = call("preview_pipeline_import", scoped({{"sourcePath", exact.string()}})).value();
  EXPECT_EQ(fits["candidates"][0]["compatibility"], "compatible");
  // One byte more is enough to be refused, which fixes the limit as inclusive.
  const stdfs::path over = source("over.json", body + " ");
  const Json big = call("preview_pipeline_import", scoped({{"sourcePath", over.string()}})).value();
  // An oversized source gets no hash, and the candidate shows the file name where the program's
  // name would be.
  EXPECT_EQ(big["sourceHash"], nullptr);
  EXPECT_EQ(big["candidates"][0]["errors"], Json::array({"arquivo excede o limite de 512 KB"}));
  EXPECT_EQ(big["candidates"][0]["compatible"], false);
  EXPECT_EQ(big["candidates"][0]["name"], "over.json");
  EXPECT_EQ(call("import_pipeline_program", scoped({{"sourcePath", over.string()}})).error(),
            "arquivo excede o limite de 512 KB");
}

// The program is written indented: a source within the limit can make a
// file past it, which the readers would refuse. The preview says so and the
// import writes nothing.
TEST_F(Import, NeverWritesAProgramLargerThanTheReadersTake) {
  // The sizes are chosen to fall between the two forms. Each "é" takes 2 bytes in UTF-8, so a step
  // carries 10440 bytes of text and 50 steps carry 522000. That leaves 2288 of the 524288 bytes
  // for everything else: enough for the compact form, too little once every step gains line breaks
  // and indentation. Changing 5220 or 50 means working this out again.
  std::string text;
  for (int i = 0; i < 5220; ++i) text += "é";
  Json doc = program_doc("wide");
  doc["steps"] = Json::array();
  for (int i = 0; i < 50; ++i) doc["steps"].push_back({{"id", "s" + std::to_string(i)}, {"promptTemplate", text}});
  const std::string body = json::dump_compact(doc);
  // If the source itself were too large, the test would meet the source limit instead of the one
  // on the written file.
  ASSERT_LE(body.size(), kMaxProgramBytes);
  const stdfs::path at = source("wide.json", body);
  const std::string refused = "o programa gravado excederia 524288 bytes";
  const Json preview = call("preview_pipeline_import", scoped({{"sourcePath", at.string()}})).value();
  EXPECT_EQ(preview["candidates"][0]["errors"], Json::array({refused}));
  EXPECT_EQ(preview["candidates"][0]["compatible"], false);
  const auto done = call("import_pipeline_program", scoped({{"sourcePath", at.string()}}));
  // The streamed message is evaluated only when the assertion fails. That matters because
  // file_size throws for a missing file, which is the expected state here.
  ASSERT_FALSE(done) << "imported a program of " << stdfs::file_size(project_scope() / "wide" / "program.json")
                     << " bytes";
  EXPECT_EQ(done.error(), "programa incompatível: " + refused);
  EXPECT_FALSE(stdfs::exists(project_scope() / "wide"));
}

// Bytes that are not UTF-8 would be read as replacement characters: the
// program written would not be the one chosen. The preview says why and the
// import writes nothing.
TEST_F(Import, ASourceThatIsNotUtf8IsRefused) {
  // The "@" holds the place of the bad byte, which goes in after the dump so that the serialiser
  // never meets it. It occurs nowhere else in the document, so find hits the name. 0xE3 opens a
  // three-byte UTF-8 sequence, and the "o" after it cannot continue one.
  std::string body = program_doc("latin", "Revis@o").dump();
  body.replace(body.find('@'), 1, "\xE3");  // "ã" as Latin-1 writes it
  const stdfs::path at = source("latin.json", body);
  const std::string refused = "o arquivo do programa não está em UTF-8";
  const Json preview = call("preview_pipeline_import", scoped({{"sourcePath", at.string()}})).value();
  EXPECT_EQ(preview["candidates"][0]["errors"], Json::array({refused}));
  EXPECT_EQ(preview["candidates"][0]["compatible"], false);
  const auto done = call("import_pipeline_program", scoped({{"sourcePath", at.string()}}));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "programa incompatível: " + refused);
  EXPECT_FALSE(stdfs::exists(project_scope() / "latin"));
}

TEST_F(Import, ImportsOnceWithItsManifest) {
  Json doc = program_doc("review-flow");
  // An unknown field inside a step, to show that warnings carry its full path and that the field
  // is dropped from the written program.
  doc["steps"][0]["validators"] = {"npm test"};
  const stdfs::path at = source("review.json", doc.dump(2));
  const Json preview = call("preview_pipeline_import", scoped({{"sourcePath", at.string()}})).value();
  // The hash from the preview goes along, so the import is accepted only while the source still
  // has the bytes that were previewed.
  const Json done = invoke("import_pipeline_program",
                           scoped({{"sourcePath", at.string()}, {"expectedSourceHash", preview["sourceHash"]}}))
                        .value();
  const stdfs::path folder = project_scope() / "review-flow";
  EXPECT_EQ(done, (Json{{"imported", {"review-flow"}}, {"skipped", Json::array()},
                        {"targetPath", project_scope().string()}, {"programPath", (folder / "program.json").string()}}));
  const std::string program = read_file(folder / "program.json");
  EXPECT_TRUE(program.ends_with("}\n"));
  EXPECT_EQ(program.find("validators"), std::string::npos);
  const Json manifest = json::parse_json(read_file(folder / "manifest.json")).value();
  // Parsing and dumping again must give the same bytes, which pins the manifest's sorted keys,
  // indentation and final newline.
  EXPECT_EQ(read_file(folder / "manifest.json"), json::dump_sorted_pretty(manifest) + "\n");
  // programHash covers the file as written, final newline included, while sourceHash covers the
  // source. They differ here because the written program has lost `validators`.
  EXPECT_EQ(manifest["programHash"], hash::sha256_hex(program));
  EXPECT_EQ(manifest["sourceHash"], preview["sourceHash"]);
  EXPECT_TRUE(std::regex_match(manifest["importedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(manifest["ignoredFields"], Json::array({"campo desconhecido `steps[0].validators` ignorado"}));
  const Json fixed = {{"compatibility", "adaptable"}, {"kind", "vund-studio-pipeline-import"},
                      {"programId", "review-flow"},      {"programName", "Programa"},
                      {"programSchemaVersion", 1},       {"schema", 1},
                      {"scope", "project"},              {"sourceHashAlgorithm", "sha256"},
                      {"sourcePath", at.string()}};
  for (const auto& [key, value] : fixed.items()) {
    EXPECT_EQ(manifest[key], value) << key;
  }
  // The nine fixed fields plus programHash, sourceHash, importedAt and ignoredFields make 13, so a
  // new manifest field has to be added to this test too.
  EXPECT_EQ(manifest.size(), 13u);

  // A second import skips the id and changes nothing.
  write_file(at, program_doc("review-flow", "Outro").dump());
  // The source now has another name but the same id. The id alone decides: the import succeeds
  // with the id under "skipped" and a null programPath, and the installed file keeps its old
  // bytes.
  const Json again = invoke("import_pipeline_program", scoped({{"sourcePath", at.string()}})).value();
  EXPECT_EQ(again, (Json{{"imported", Json::array()}, {"skipped", {"review-flow"}},
                         {"targetPath", project_scope().string()}, {"programPath", nullptr}}));
  EXPECT_EQ(read_file(folder / "program.json"), program);
  const Json shown = call("preview_pipeline_import", scoped({{"sourcePath", at.string()}})).value();
  EXPECT_EQ(shown["candidates"][0]["alreadyInstalled"], true);
}

TEST_F(Import, RefusalsThroughTheProcess) {
  const stdfs::path yaml = source("program.yaml", program_doc("p").dump());
  // For an incompatible source the preview still succeeds and puts the reasons in the candidate;
  // the import turns the same reason into an error with a prefix.
  const Json preview = invoke("preview_pipeline_import", scoped({{"sourcePath", yaml.string()}})).value();
  EXPECT_EQ(preview["candidates"][0]["compatibility"], "incompatible");
  EXPECT_EQ(invoke("import_pipeline_program", scoped({{"sourcePath", yaml.string()}})).error(),
            "programa incompatível: YAML não é aceito como fonte de programa; use o mesmo schema em JSON");

  const stdfs::path at = program_source();
  const Json seen = invoke("preview_pipeline_import", scoped({{"sourcePath", at.string()}})).value();
  // The source changes between preview and import, so the hash seen earlier no longer fits and the
  // import must refuse rather than install content nobody previewed.
  write_file(at, program_doc("review-flow", "Mudou").dump());
  EXPECT_EQ(invoke("import_pipeline_program",
                   scoped({{"sourcePath", at.string()}, {"expectedSourceHash", seen["sourceHash"]}}))
                .error(),
            std::string(kSourceChanged));
  // This is the hash of the current content, differing only in letter case. It is refused as well,
  // so the comparison is exact and callers must pass the hash back as they got it.
  std::string upper = hash::sha256_hex(read_file(at));
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(call("import_pipeline_program", scoped({{"sourcePath", at.string()}, {"expectedSourceHash", upper}}))
                .error(),
            std::string(kSourceChanged));
  EXPECT_FALSE(stdfs::exists(project_scope()));
  // An incompatible source is reported even when the scope is wrong.
  EXPECT_EQ(call("import_pipeline_program", Json{{"sourcePath", yaml.string()}, {"scope", "nope"}}).error(),
            "programa incompatível: YAML não é aceito como fonte de programa; use o mesmo schema em JSON");
}

// The system reads a name only up to its first NUL byte: such a path would
// import another file, or into another folder, than the one asked for.
TEST_F(Import, APathWithANulByteIsRefusedNotCut) {
  const stdfs::path at = program_source();
  // The length is given because a string built from the bare literal would stop at the leading NUL
  // and be empty, leaving the paths below unchanged. It counts the NUL and the 10 characters of
  // "/elsewhere".
  const std::string nul("\0/elsewhere", 11);
  const std::string cause = "file name contained an unexpected NUL byte";
  struct Case {
    Json request;
    std::string error;
  } cases[] = {
      {scoped({{"sourcePath", at.string() + nul}}), "não foi possível validar o arquivo do programa: " + cause},
      {Json{{"binary", binary()}, {"scope", "project"}, {"projectPath", project_dir().string() + nul},
            {"sourcePath", at.string()}},
       std::string(kProjectUnresolved) + cause},
  };
  // Preview and import must refuse with the same text, whether the NUL is in the source path or in
  // the project path.
  for (const auto& c : cases) {
    EXPECT_EQ(call("preview_pipeline_import", c.request).error(), c.error);
    EXPECT_EQ(call("import_pipeline_program", c.request).error(), c.error);
  }
  EXPECT_FALSE(stdfs::exists(project_scope()));
}

TEST_F(Import, AFailedWriteLeavesNoStagingAndAForeignFolderStays) {
  const stdfs::path at = program_source("review-flow");
  ImportPipelineProgramRequest request;
  request.target = {binary(), "project", project_dir().string()};
  request.source_path = at.string();

  ImportSeams seams;
  // A fixed suffix makes the staging folder's name predictable: ".review-flow.importing-0000abcd",
  // which the second half of the test relies on.
  seams.suffix = [] { return std::string("0000abcd"); };
  // The hook runs when program.json is in the staging folder and the manifest is not. A directory
  // at the manifest's name makes that write fail halfway through the import.
  seams.after_program_written = [](const stdfs::path& staging) {
    stdfs::create_directory(staging / "manifest.json");
  };
  EXPECT_EQ(import_pipeline_program_blocking(request, seams).error(),
            "não foi possível gravar o manifesto: File exists (os error 17)");
  EXPECT_TRUE(stdfs::exists(project_scope()));
  // is_empty counts hidden entries too, so this shows that the staging folder went along with its
  // half-finished content. The scope folder itself stays.
  EXPECT_TRUE(stdfs::is_empty(project_scope()));

  // Another import's staging folder of the same name is left alone while
  // that import holds the store's lock (its wait is Store's test); one that
  // no import holds was left by one cut short, and goes before the next.
  const stdfs::path foreign = project_scope() / ".review-flow.importing-0000abcd";
  write_file(foreign / "program.json", "theirs");
  // This name goes on after the suffix, so it is not a staging folder's name and the clearing must
  // pass it by.
  write_file(project_scope() / ".review-flow.importing-0000abcd.keep" / "program.json", "theirs");
  // Only the hook is removed. The suffix stays, so this import needs the very folder name that the
  // leftover occupies.
  seams.after_program_written = {};
  EXPECT_TRUE(import_pipeline_program_blocking(request, seams).has_value());
  EXPECT_FALSE(stdfs::exists(foreign));
  EXPECT_NE(read_file(project_scope() / "review-flow" / "program.json"), "theirs");
  EXPECT_EQ(read_file(project_scope() / ".review-flow.importing-0000abcd.keep" / "program.json"), "theirs");

  // Hidden folders are not listed.
  const Json listed = call("list_pipeline_programs", scoped()).value();
  // The ".keep" folder still holds a program.json, so the single entry shows that the listing goes
  // by the folder's name and not just by its content.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "review-flow");
}

// The staging folder is new, so any entry at a file's name was put there by
// someone else meanwhile: a hard link to a file elsewhere, written through,
// would have that file truncated and overwritten.
TEST_F(Import, AnEntryPlantedInTheStagingFolderIsNeverWrittenThrough) {
  const stdfs::path at = program_source("review-flow");
  const stdfs::path outside = root() / "outside.json";
  write_file(outside, "keep");
  ImportPipelineProgramRequest request;
  request.target = {binary(), "project", project_dir().string()};
  request.source_path = at.string();
  ImportSeams seams;
  // The link shares its data with outside.json, so opening it for writing with truncation would
  // wipe that file. Creating the manifest has to fail when the name already exists.
  seams.after_program_written = [&outside](const stdfs::path& staging) {
    stdfs::create_hard_link(outside, staging / "manifest.json");
  };
  const auto imported = import_pipeline_program_blocking(request, seams);
  // This is checked before the assertion that ends the test, so damage to the outside file is
  // reported even if the import succeeds. It is also read after the clean-up, which may remove the
  // link but not the data behind it.
  EXPECT_EQ(read_file(outside), "keep");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "não foi possível gravar o manifesto: File exists (os error 17)");
  EXPECT_TRUE(stdfs::is_empty(project_scope()));
}

TEST_F(Import, TheUserScopeIsTheAgentsFolder) {
  const stdfs::path at = program_source("mine");
  // The request names no scope and no project, and the import falls back to the user scope.
  const Json done = call("import_pipeline_program", Json{{"binary", binary()}, {"sourcePath", at.string()}}).value();
  EXPECT_EQ(done["programPath"], (user_scope() / "mine" / "program.json").string());
  const Json manifest = json::parse_json(read_file(user_scope() / "mine" / "manifest.json")).value();
  EXPECT_EQ(manifest["scope"], "user");
  EXPECT_EQ(manifest["compatibility"], "compatible");
  EXPECT_EQ(manifest["ignoredFields"], Json::array());
}

TEST(ImportClock, SuffixAndTimeForms) {
  const std::string suffix = random_suffix();
  EXPECT_TRUE(std::regex_match(suffix, std::regex("[0-9a-f]{8}")));
  // Two draws in a row must differ. With 8 hex digits there are 2^32 values, so a chance repeat is
  // very unlikely.
  EXPECT_NE(random_suffix(), suffix);
  // The time is UTC, to the millisecond, and lies between two readings of
  // the clock taken around it.
  using namespace std::chrono;
  // The text carries milliseconds only, so the earlier reading is cut to the same precision.
  // Otherwise a clock at 10.0004 s, printed as 10.000, would seem to lie before a reading taken
  // first. The later reading needs no cut, since dropping digits only moves the printed time back.
  const auto before = floor<milliseconds>(system_clock::now());
  const std::string now = chrono_now_iso8601();
  const auto after = system_clock::now();
  std::smatch part;
  // The match keeps iterators into `now`, so that string must stay alive and unchanged while
  // `part` is in use.
  ASSERT_TRUE(std::regex_match(now, part, std::regex(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z)")))
      << now;
  auto number = [&](int i) { return std::stoi(part[i].str()); };
  // The time is rebuilt from the printed fields as a UTC time point, with no local time zone
  // involved, so a local time printed with a "Z" would fall outside the two readings wherever the
  // zone is not UTC.
  const sys_days day = year(number(1)) / number(2) / number(3);
  const auto read = day + hours(number(4)) + minutes(number(5)) + seconds(number(6)) + milliseconds(number(7));
  EXPECT_LE(before, read) << now;
  EXPECT_LE(read, after) << now;
}

}  // namespace
}  // namespace tarvo::pipelines
