/*
 * Exercises the bookkeeping of startup leases: how an id is normalized, how leases are numbered,
 * and what ends them. One table drives normalize_request_id; the remaining tests each build their
 * own RuntimeStartupRequests, call begin, finish, cancel or close on it in order, and then look at
 * is_current, last_lease_id or cancelled. The tests share no state beyond the sample id.
 */
#include "vund/runtime_startup/startup_requests.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarvo::vund::runtime_startup {
namespace {

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(NormalizeRequestId, AcceptsOnlyTheHyphenatedForm) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  // The last entry still has 36 bytes and four hyphens, but the first hyphen sits one place too
  // far right, so length and characters alone can't decide.
  const Case cases[] = {
      {kId, kId},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", kId},
      {"0f8fad5b-d9cb-469f-a165-70867728950", std::nullopt},    // 35
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", std::nullopt},  // 37
      {" 0f8fad5b-d9cb-469f-a165-70867728950", std::nullopt},   // blank around, 36 bytes
      {"", std::nullopt},
      {"0f8fad5bd9cb469fa16570867728950e", std::nullopt},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = normalize_request_id(c.input);
    if (c.expected) {
      ASSERT_TRUE(got) << c.input;
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error(), kInvalidRequestId);
    }
  }
}

TEST(StartupRequests, LeasesCountFromOneAndStayCurrentUntilFinished) {
  RuntimeStartupRequests r;
  auto first = r.begin(std::nullopt);
  auto second = r.begin(std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(second->id, 2u);
  EXPECT_FALSE(first->request_id);
  // The id was passed in upper case; the lease carries the normalized lower-case form.
  EXPECT_EQ(second->request_id, kId);
  EXPECT_TRUE(r.is_current(1));
  r.finish(1);
  // Finishing the same lease twice must leave lease 2 untouched.
  r.finish(1);
  EXPECT_FALSE(r.is_current(1));
  EXPECT_TRUE(r.is_current(2));
}

TEST(StartupRequests, RefusesAnInvalidOrCancelledId) {
  RuntimeStartupRequests r;
  EXPECT_EQ(r.begin(std::string("")).error(), kInvalidRequestId);
  r.cancel(kId);
  EXPECT_EQ(r.begin(std::string(kId)).error(), kStartupCancelled);
  EXPECT_EQ(r.last_lease_id, 0u);  // a refused begin changes nothing
}

TEST(StartupRequests, CancelRevokesEveryLeaseOfTheIdAndRemembersItOnce) {
  RuntimeStartupRequests r;
  auto a = *r.begin(std::string(kId));
  auto b = *r.begin(std::string(kId));
  auto other = *r.begin(std::nullopt);
  r.cancel(kId);
  r.cancel(kId);
  EXPECT_FALSE(r.is_current(a.id));
  EXPECT_FALSE(r.is_current(b.id));
  EXPECT_TRUE(r.is_current(other.id));
  EXPECT_EQ(r.cancelled.size(), 1u);
}

TEST(StartupRequests, RemembersAtMost256CancelledIds) {
  RuntimeStartupRequests r;
  r.cancel(kId);
  // With kId cancelled first, these 256 distinct ids make 257. The oldest has to give way, so
  // begin accepts kId again below.
  for (int i = 0; i < 256; ++i) {
    char id[37];
    // Twelve padded digits complete the 36-character form, and byte 37 holds the terminator: i =
    // 255 ends in 000000000255.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    r.cancel(id);
  }
  EXPECT_EQ(r.cancelled.size(), 256u);
  EXPECT_TRUE(r.begin(std::string(kId)));
}

TEST(StartupRequests, ClosedStateRefusesAndNothingIsCurrent) {
  RuntimeStartupRequests r;
  auto lease = *r.begin(std::nullopt);
  r.close();
  EXPECT_FALSE(r.is_current(lease.id));
  EXPECT_EQ(r.begin(std::nullopt).error(), kShuttingDown);
}

TEST(StartupRequests, RefusesPastTheLastLeaseId) {
  RuntimeStartupRequests r;
  // The next begin takes the maximum itself; one more would wrap to 0, so it must be refused.
  r.last_lease_id = std::numeric_limits<uint64_t>::max() - 1;
  EXPECT_TRUE(r.begin(std::nullopt));
  EXPECT_EQ(r.begin(std::nullopt).error(), kLeaseLimit);
}

}  // namespace
}  // namespace tarvo::vund::runtime_startup
