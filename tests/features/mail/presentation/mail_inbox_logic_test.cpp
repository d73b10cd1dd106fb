// The inbox's size text, mark-read batching and the list request guard.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/wait_task.h"
#include "features/mail/presentation/mail_inbox_logic.h"

namespace cindral::mail {
namespace {

// KB values are rounded, so 1535 gives 1 and 1536, exactly 1.5, gives 2. The unit is chosen before
// rounding, which is why 1048575 reads "1024 KB" and not "1.0 MB".
TEST(MailInboxLogic, FormatSize) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},        {1024, "1 KB"},   {1535, "1 KB"},
      {1536, "2 KB"},      {1048575, "1024 KB"},    {1048576, "1.0 MB"}, {20971520, "20.0 MB"},
      {1572864, "1.5 MB"}, {262144, "256 KB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatMailSize(bytes), text) << bytes;
}

// The ids are distinct and ascending, so a batch can be compared with a slice of the input.
QStringList ids(int n) {
  QStringList out;
  for (int i = 0; i < n; ++i) out << QString::number(i);
  return out;
}

TEST(MailInboxLogic, MarkReadIn100s) {
  QList<QStringList> seen;
  // The lambda records by reference; that holds because waitTask finishes the task before this
  // statement ends.
  const int sent = testing::waitTask(markMailsReadInBatches(ids(250), [&](QStringList batch) -> QCoro::Task<void> {
    seen << batch;
    co_return;
  }));
  EXPECT_EQ(sent, 250);
  ASSERT_EQ(seen.size(), 3);
  EXPECT_EQ(seen[0].size(), 100);
  EXPECT_EQ(seen[1].size(), 100);
  // Comparing the ids themselves shows that the last batch holds exactly the remaining 50, in
  // their order.
  EXPECT_EQ(seen[2], ids(250).mid(200));
  EXPECT_TRUE(mailMarkReadBatches({}).isEmpty());

  // A failing batch stops the rest.
  int calls = 0;
  EXPECT_THROW(testing::waitTask(markMailsReadInBatches(ids(250), [&](QStringList) -> QCoro::Task<void> {
                 if (++calls == 2) throw std::runtime_error("down");
                 co_return;
               })),
               std::runtime_error);
  // 250 ids need three batches; two calls mean that the third was never started.
  EXPECT_EQ(calls, 2);
}

TEST(MailInboxLogic, OnlyTheLatestListRequestLands) {
  MailListGeneration generation;
  const auto unread = generation.next();
  const auto all = generation.next();  // the filter changed while unread loads
  EXPECT_FALSE(generation.isCurrent(unread));
  EXPECT_TRUE(generation.isCurrent(all));
}

}  // namespace
}  // namespace cindral::mail
