/*
 * Covers client spaces: their names, and how projects and sessions are assigned to them. A session
 * either follows its project or has an assignment of its own, which may also be no space at all.
 * The tests set up assignments with the single-item commands, run a deletion or a bulk save, and
 * compare state_of_catalog() before and after. That helper reads the tables directly, so a refused
 * command can be shown to have changed nothing.
 */
#include <gtest/gtest.h>

#include <map>

#include "catalog_env.h"

namespace tarvo::catalog {
namespace {

using testing::CatalogTest;

class SpacesTest : public CatalogTest {
 protected:
  Json space(const std::string& name) { return ok("create_client_space", {{"request", {{"name", name}}}}); }

  // Returns only the id, which is what the assignment requests and the snapshot map need.
  std::string session_in(const Json& project, const std::string& title) {
    return ok("create_session", {{"request", {{"projectId", project["id"]}, {"title", title}}}})["id"];
  }

  // Session id -> "space|override" as stored; project id -> space.
  std::map<std::string, std::string> state_of_catalog() {
    // Projects, sessions and spaces share one map keyed by id, so a single comparison of two
    // snapshots covers the three tables.
    std::map<std::string, std::string> out;
    auto db = raw();
    auto sessions = db.prepare("SELECT id, COALESCE(space_id, '-'), space_override FROM sessions");
    while (sessions->step().value_or(false)) {
      // The text has three forms: "-|0" is a session that follows its project, "-|1" is one
      // explicitly in no space, and "<id>|1" is one assigned to a space of its own.
      out[*sessions->text(0)] = *sessions->text(1) + "|" + std::to_string(*sessions->integer(2));
    }
    auto projects = db.prepare("SELECT id, COALESCE(space_id, '-') FROM projects");
    while (projects->step().value_or(false)) out[*projects->text(0)] = *projects->text(1);
    auto spaces = db.prepare("SELECT id, name FROM client_spaces");
    while (spaces->step().value_or(false)) out[*spaces->text(0)] = *spaces->text(1);
    return out;
  }

  // Builds a save without the loaded lists. The concurrent-change test adds those itself, as the
  // save also works when they are absent.
  Json memberships(const std::string& space_id, const std::vector<std::string>& projects,
                   const std::vector<std::string>& sessions) {
    return {{"request", {{"spaceId", space_id}, {"projectIds", projects}, {"sessionIds", sessions}}}};
  }
};

TEST_F(SpacesTest, NameRule) {
  // "Cliente " is 8 characters, so with 72 more the name is exactly 80 long and accepted. One more
  // makes 81 and is refused.
  const std::string limit = "Cliente " + std::string(72, 'x');
  EXPECT_EQ(space(limit)["name"], limit);
  EXPECT_EQ(err("create_client_space", {{"request", {{"name", limit + "y"}}}}),
            "Informe um nome de espaço com até 80 caracteres.");
  std::string accented;
  // Each é takes two bytes in UTF-8, so this name is 160 bytes but 80 characters. It is accepted,
  // so the limit must count characters.
  for (int i = 0; i < 80; ++i) accented += "é";
  EXPECT_EQ(space(accented)["name"], accented);
  // The leading white space includes an ideographic space (U+3000), so trimming must handle
  // Unicode here too.
  const Json trimmed = space(" \u3000 Word \n");
  EXPECT_EQ(trimmed["name"], "Word");
  EXPECT_EQ(trimmed["createdAt"], now());
  EXPECT_EQ(err("create_client_space", {{"request", {{"name", " \t "}}}}),
            "Informe um nome de espaço com até 80 caracteres.");
}

TEST_F(SpacesTest, NamesAreUniqueWithoutAsciiCase) {
  space("Clientes");
  EXPECT_EQ(err("create_client_space", {{"request", {{"name", "clientes"}}}}), "Já existe um espaço com esse nome.");
  // Case is ignored only for ASCII letters: É and é count as different, so both names can exist
  // side by side.
  space("Édipo");
  space("édipo");
  const Json other = space("Outro");
  EXPECT_EQ(err("rename_client_space", {{"request", {{"name", "CLIENTES"}, {"spaceId", other["id"]}}}}),
            "Já existe um espaço com esse nome.");
  // Changing only the case of a space's own name is allowed, so the duplicate check must not count
  // the space being renamed. The id and createdAt stay the same.
  const Json renamed = ok("rename_client_space", {{"request", {{"name", " OUTRO "}, {"spaceId", other["id"]}}}});
  EXPECT_EQ(renamed, (Json{{"id", other["id"]}, {"name", "OUTRO"}, {"createdAt", other["createdAt"]}}));
}

// An id sent with a creation is ignored and a new one is made. A rename checks for an absent id
// first, then the name, then whether the space exists, as the pairs of faults below show.
TEST_F(SpacesTest, CreateIgnoresTheGivenIdAndRenameChecksInOrder) {
  const Json created = ok("create_client_space", {{"request", {{"name", "A"}, {"spaceId", "mine"}}}});
  EXPECT_NE(created["id"], "mine");
  EXPECT_EQ(err("rename_client_space", {{"request", {{"name", "B"}, {"spaceId", "nope"}}}}), "Espaço não encontrado.");
  // Both the name and the id are wrong here, and the name is reported, so it is checked before the
  // space is looked up.
  EXPECT_EQ(err("rename_client_space", {{"request", {{"name", ""}, {"spaceId", "nope"}}}}),
            "Informe um nome de espaço com até 80 caracteres.");
  EXPECT_EQ(err("rename_client_space", {{"request", {{"name", "B"}, {"spaceId", nullptr}}}}), "Espaço ausente");
  // With a null id and an empty name it is the id that is reported, so that check comes first of
  // all.
  EXPECT_EQ(err("rename_client_space", {{"request", Json::array({"", nullptr})}}), "Espaço ausente");
}

// Both projects start in S. Project b holds one session assigned to S and one assigned to another
// space, and project a holds one explicitly in no space, so each kind of assignment meets the
// deletion.
TEST_F(SpacesTest, DeleteLeavesProjectsInNoSpaceAndSessionsFollowing) {
  const Json s = space("S");
  const Json keep = space("Keep");
  const Json a = project("a");
  const Json b = project("b");
  const std::string own = session_in(b, "own");
  const std::string elsewhere = session_in(b, "elsewhere");
  const std::string none = session_in(a, "none");
  ok("set_project_client_space", {{"request", {{"projectId", a["id"]}, {"spaceId", s["id"]}}}});
  ok("set_project_client_space", {{"request", {{"projectId", b["id"]}, {"spaceId", s["id"]}}}});
  ok("set_session_client_space", {{"request", {{"sessionId", own}, {"spaceId", s["id"]}}}});
  ok("set_session_client_space", {{"request", {{"sessionId", elsewhere}, {"spaceId", keep["id"]}}}});
  ok("set_session_client_space", {{"request", {{"sessionId", none}}}});

  // Taken before the failed deletion, so the comparison shows that an unknown id changes nothing.
  const auto before = state_of_catalog();
  EXPECT_EQ(err("delete_client_space", {{"spaceId", "nope"}}), "Espaço não encontrado.");
  EXPECT_EQ(state_of_catalog(), before);

  EXPECT_TRUE(ok("delete_client_space", {{"spaceId", s["id"]}}).is_null());
  auto after = state_of_catalog();
  EXPECT_EQ(after[a["id"]], "-");
  EXPECT_EQ(after[b["id"]], "-");
  // This session was assigned to S itself. Its override is dropped as well as its space, so it
  // goes from "<S>|1" to "-|0" and follows its project again.
  EXPECT_EQ(after[own], "-|0");
  EXPECT_EQ(after[elsewhere], keep["id"].get<std::string>() + "|1");
  // Explicitly being in no space survives the deletion; it must not turn into following the
  // project.
  EXPECT_EQ(after[none], "-|1");
}

TEST_F(SpacesTest, SingleAssignments) {
  const Json s = space("S");
  const Json p = project("p");
  const std::string session = p["sessions"][0]["id"];
  ok("set_project_client_space", {{"request", {{"projectId", p["id"]}, {"spaceId", s["id"]}}}});
  EXPECT_EQ(state_of_catalog()[p["id"]], s["id"]);
  // A refused assignment leaves the project in the space it had.
  EXPECT_EQ(err("set_project_client_space", {{"request", {{"projectId", p["id"]}, {"spaceId", "nope"}}}}),
            "Espaço não encontrado.");
  EXPECT_EQ(state_of_catalog()[p["id"]], s["id"]);
  EXPECT_EQ(err("set_project_client_space", {{"request", {{"projectId", "nope"}}}}), "Projeto não encontrado.");
  // A null spaceId takes the project out of its space.
  ok("set_project_client_space", {{"request", {{"projectId", p["id"]}, {"spaceId", nullptr}}}});
  EXPECT_EQ(state_of_catalog()[p["id"]], "-");

  // inheritProjectSpace wins over a spaceId sent with it: the session follows its project and the
  // given space is not stored.
  ok("set_session_client_space",
     {{"request", {{"sessionId", session}, {"spaceId", s["id"]}, {"inheritProjectSpace", true}}}});
  EXPECT_EQ(state_of_catalog()[session], "-|0");
  // Not inheriting and naming no space means explicitly no space, which is stored differently from
  // following the project.
  ok("set_session_client_space", {{"request", {{"sessionId", session}, {"inheritProjectSpace", false}}}});
  EXPECT_EQ(state_of_catalog()[session], "-|1");
  // The array form is session id, space id and the inherit flag. The call after it leaves the flag
  // off, which counts as false, so there the space is stored.
  ok("set_session_client_space", {{"request", Json::array({session, s["id"], true})}});
  EXPECT_EQ(state_of_catalog()[session], "-|0");
  ok("set_session_client_space", {{"request", Json::array({session, s["id"]})}});
  EXPECT_EQ(state_of_catalog()[session], s["id"].get<std::string>() + "|1");
  EXPECT_EQ(err("set_session_client_space", {{"request", {{"sessionId", "nope"}}}}), "Sessão não encontrada.");
  EXPECT_EQ(err("set_session_client_space", {{"request", {{"sessionId", session}, {"spaceId", "nope"}}}}),
            "Espaço não encontrado.");
  EXPECT_EQ(state_of_catalog()[session], s["id"].get<std::string>() + "|1");
  // The flag may be absent but not null; the decoder refuses null before the command runs.
  EXPECT_EQ(err("set_session_client_space", {{"request", {{"sessionId", session}, {"inheritProjectSpace", nullptr}}}}),
            "invalid args `request` for command `set_session_client_space`: invalid type: null, expected a boolean");
}

// Saves the members of S once and checks each combination of project and session state against its
// outcome. The variable names give the starting state, and the remarks beside the checks give the
// rule.
TEST_F(SpacesTest, MembershipOutcomeTable) {
  const Json s = space("S");
  const Json other_space = space("Other");
  const Json a = project("a");       // given
  const Json b = project("b");       // not given, had sessions in S
  const Json c = project("c");       // not given, was in S
  const std::string a_given = a["sessions"][0]["id"];
  const std::string a_follows = session_in(a, "follows");
  const std::string a_was_in_s = session_in(a, "was in S");
  const std::string a_other = session_in(a, "other space");
  const std::string a_none = session_in(a, "explicitly none");
  const std::string b_given = b["sessions"][0]["id"];
  const std::string b_was_in_s = session_in(b, "b in S");
  const std::string c_follows = c["sessions"][0]["id"];

  ok("set_project_client_space", {{"request", {{"projectId", c["id"]}, {"spaceId", s["id"]}}}});
  for (const auto& id : {a_was_in_s, b_was_in_s}) {
    ok("set_session_client_space", {{"request", {{"sessionId", id}, {"spaceId", s["id"]}}}});
  }
  ok("set_session_client_space", {{"request", {{"sessionId", a_other}, {"spaceId", other_space["id"]}}}});
  ok("set_session_client_space", {{"request", {{"sessionId", a_none}}}});

  // Project a is given, and so is one session each of a and b. Project c and the other sessions
  // are left out, so the save has to work out what happens to them.
  EXPECT_TRUE(ok("save_client_space_memberships", memberships(s["id"], {a["id"]}, {a_given, b_given})).is_null());
  auto after = state_of_catalog();
  const std::string sid = s["id"];
  EXPECT_EQ(after[a["id"]], sid);                                      // given project: in S
  EXPECT_EQ(after[c["id"]], "-");                                      // project not given that was in S
  EXPECT_EQ(after[b["id"]], "-");                                      // untouched project
  // A given session of a given project needs no assignment of its own, since following the project
  // already puts it in S.
  EXPECT_EQ(after[a_given], "-|0");                                    // given session of a given project
  EXPECT_EQ(after[b_given], sid + "|1");                               // given session of another project
  // Following project a would now bring this session into S although it was not selected, so the
  // save makes it explicitly in no space.
  EXPECT_EQ(after[a_follows], "-|1");                                  // not given, followed a given project
  EXPECT_EQ(after[a_was_in_s], "-|1");                                 // not given, of a given project, was in S
  EXPECT_EQ(after[a_other], other_space["id"].get<std::string>() + "|1");  // assigned elsewhere: unchanged
  EXPECT_EQ(after[a_none], "-|1");                                     // explicitly none: unchanged
  // Project b is not in S, so dropping the session's own assignment is enough to take it out, and
  // it goes back to following.
  EXPECT_EQ(after[b_was_in_s], "-|0");                                 // of a project not given, was in S
  EXPECT_EQ(after[c_follows], "-|0");                                  // followed a project taken out of S

  // Both lists empty: every project leaves and every own assignment follows again.
  ok("save_client_space_memberships", memberships(s["id"], {}, {}));
  after = state_of_catalog();
  EXPECT_EQ(after[a["id"]], "-");
  EXPECT_EQ(after[b_given], "-|0");
}

TEST_F(SpacesTest, BulkSaveIsAllOrNothing) {
  const Json s = space("S");
  const Json other = space("Other");
  const Json a = project("a");
  const Json b = project("b");
  ok("set_project_client_space", {{"request", {{"projectId", b["id"]}, {"spaceId", s["id"]}}}});
  ok("set_session_client_space", {{"request", {{"sessionId", b["sessions"][0]["id"]}, {"spaceId", other["id"]}}}});
  const auto before = state_of_catalog();

  // The valid project comes before the unknown one, so a save that wrote entries as it went would
  // leave project a in S and fail the comparison.
  EXPECT_EQ(err("save_client_space_memberships", memberships(s["id"], {a["id"], "nope"}, {})),
            "Um dos projetos selecionados não existe mais.");
  EXPECT_EQ(state_of_catalog(), before);
  // Here the projects are all valid and only the second session is unknown, so the project changes
  // must be undone or held back too.
  EXPECT_EQ(err("save_client_space_memberships",
                memberships(s["id"], {a["id"]}, {a["sessions"][0]["id"], "nope"})),
            "Uma das sessões selecionadas não existe mais.");
  EXPECT_EQ(state_of_catalog(), before);
  EXPECT_EQ(err("save_client_space_memberships", memberships("nope", {a["id"]}, {})), "Espaço não encontrado.");
  EXPECT_EQ(state_of_catalog(), before);
}

// Two windows opened the space's membership editor on the same listing; the
// second to save names that listing and is refused, where it released the
// session the first had just added without a word.
TEST_F(SpacesTest, MembershipSaveOverAnotherWindowsChangeIsRefused) {
  const Json s = space("S");
  const Json a = project("a");
  const Json b = project("b");
  const std::string a_session = a["sessions"][0]["id"];
  const std::string b_session = b["sessions"][0]["id"];
  Json first = memberships(s["id"], {}, {a_session});
  // The loaded lists tell the save which members the editor saw when it was opened. Both are
  // empty, which matches S at this point.
  first["request"]["loadedProjectIds"] = Json::array();
  first["request"]["loadedSessionIds"] = Json::array();
  EXPECT_TRUE(ok("save_client_space_memberships", first).is_null());
  const auto before = state_of_catalog();

  Json second = memberships(s["id"], {}, {b_session});
  // The same empty listing is sent again, but S now holds a_session, so it no longer matches and
  // nothing is saved.
  second["request"]["loadedProjectIds"] = Json::array();
  second["request"]["loadedSessionIds"] = Json::array();
  EXPECT_EQ(err("save_client_space_memberships", second),
            "Os membros deste espaço mudaram desde que foram abertos (em outra janela). Nada foi salvo; abra o espaço "
            "de novo para ver os membros atuais.");
  EXPECT_EQ(state_of_catalog(), before);

  // Named as now (in any order, a following session counted as in the
  // space), the save goes through.
  ok("set_project_client_space", {{"request", {{"projectId", b["id"]}, {"spaceId", s["id"]}}}});
  Json current = memberships(s["id"], {b["id"]}, {a_session});
  current["request"]["loadedProjectIds"] = {b["id"]};
  // The listing must include b_session, which has no assignment of its own but is in S by
  // following project b. The order of the ids does not matter.
  current["request"]["loadedSessionIds"] = {b_session, a_session};
  EXPECT_TRUE(ok("save_client_space_memberships", current).is_null());
  // Project b was selected but this session was not, so it becomes explicitly in no space. The
  // other session was selected while its project was not, so it keeps its own assignment to S.
  EXPECT_EQ(state_of_catalog()[b_session], "-|1");
  EXPECT_EQ(state_of_catalog()[a_session], s["id"].get<std::string>() + "|1");
}

}  // namespace
}  // namespace tarvo::catalog
