// The upcoming-tracks model: texts built on demand, and each queue change
// arrives as the smallest structural change plus one dataChanged, never a
// reset, so the combo box keeps its index and delegates.
#include "windows/queue_rows_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <numeric>

#include "tests/support/ui/qt_app.h"

namespace tarvik::queue_rows_model_test {
namespace {

// The model starts empty for each test, since gtest builds a new fixture every time. Tests change
// it through set() inside watch(), then compare the announced signals with what texts() reads
// back.
class QueueRows : public ::testing::Test {
 protected:
  void SetUp() override { test::qt_app(); }

  // Sets the rows to these ids; titles are "T{id}" and each request is counted.
  void set(std::vector<std::uint64_t> ids) {
    // The lambda holds its own copy of ids, so index i finds the right id whenever the model asks
    // for a title.
    model.set_entries(ids, [&, ids](std::size_t i) {
      ++titles_asked;
      return QStringLiteral("T%1").arg(ids[i]);
    });
  }
  // Reads the rows as a view would, through rowCount() and DisplayRole, so an empty queue gives
  // its one placeholder row.
  QStringList texts() const {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) out << model.data(model.index(i), Qt::DisplayRole).toString();
    return out;
  }
  struct Signals {
    int inserted = 0, removed = 0, moved = 0, changed = 0, reset = 0;
    // Both stay -1 when no dataChanged arrives, which is what the "same list" case expects.
    int changed_first = -1, changed_last = -1;
  };
  // Runs `change` and counts what the model announced.
  Signals watch(const std::function<void()>& change) {
    // The spies live for one call, so counts start at zero and earlier edits in the same test
    // don't leak in.
    QSignalSpy ins(&model, &QAbstractItemModel::rowsInserted), rem(&model, &QAbstractItemModel::rowsRemoved),
        mov(&model, &QAbstractItemModel::rowsMoved), dat(&model, &QAbstractItemModel::dataChanged),
        res(&model, &QAbstractItemModel::modelReset);
    change();
    Signals s{static_cast<int>(ins.count()), static_cast<int>(rem.count()), static_cast<int>(mov.count()),
              static_cast<int>(dat.count()), static_cast<int>(res.count())};
    // The range comes from the last dataChanged; it stands for the whole edit because the tests
    // also require exactly one.
    if (!dat.isEmpty()) {
      s.changed_first = dat.last().at(0).value<QModelIndex>().row();
      s.changed_last = dat.last().at(1).value<QModelIndex>().row();
    }
    return s;
  }

  // (QAbstractItemModelTester does not apply: a row's text names its place
  // and the count, so an insert changes the rows around it by design.)
  QueueRowsModel model;
  // Adds up over calls to set(), so a test zeroes it just before the edit it measures.
  int titles_asked = 0;
};

TEST_F(QueueRows, EmptyListShowsOneRowAndTurnsIntoTheFirstEntry) {
  EXPECT_EQ(texts(), QStringList{"Queue is empty"});
  // The placeholder row becomes row 0, so going from one row to three is a single insert of two
  // rows, and dataChanged covers 0 to 2.
  auto s = watch([&] { set({7, 8, 9}); });
  EXPECT_EQ(texts(), (QStringList{"1 of 3: T7", "2 of 3: T8", "3 of 3: T9"}));
  EXPECT_EQ(s.inserted, 1);
  EXPECT_EQ(s.changed, 1);
  EXPECT_EQ(s.changed_first, 0);
  EXPECT_EQ(s.changed_last, 2);
  EXPECT_EQ(s.reset, 0);

  // Three rows shrink to one in a single removal, and the row left over is rewritten as the
  // placeholder.
  s = watch([&] { set({}); });
  EXPECT_EQ(texts(), QStringList{"Queue is empty"});
  EXPECT_EQ(s.removed, 1);
  EXPECT_EQ(s.changed, 1);
  EXPECT_EQ(s.reset, 0);
}

// The cases form a chain: each edit starts from the list the case before it left, so reordering
// them or adding one in between changes what the next one expects.
TEST_F(QueueRows, EditsAreOneStructuralChangeAndOneDataChanged) {
  set({1, 2, 3, 4, 5});
  titles_asked = 0;
  struct Case {
    const char* what;
    std::vector<std::uint64_t> ids;
    QStringList texts;
    // first and last bound the dataChanged rows, -1 for none; titles is how many titles the edit
    // may ask for.
    int inserted, removed, moved, first, last, titles;
  };
  // A move alters the rows it crosses: "4 up by one" touches 2 and 3. A change of length alters
  // every row, because each text carries the count. "2 back" asks for one title, as the removed
  // row's was dropped. "reversed" fits no single move, so it is one removal and one insert with
  // all six titles asked for again.
  const std::vector<Case> cases = {
      {"the same list", {1, 2, 3, 4, 5}, {"1 of 5: T1", "2 of 5: T2", "3 of 5: T3", "4 of 5: T4", "5 of 5: T5"},
       0, 0, 0, -1, -1, 0},
      {"4 up by one", {1, 2, 4, 3, 5}, {"1 of 5: T1", "2 of 5: T2", "3 of 5: T4", "4 of 5: T3", "5 of 5: T5"},
       0, 0, 1, 2, 3, 0},
      {"4 to the end", {1, 2, 3, 5, 4}, {"1 of 5: T1", "2 of 5: T2", "3 of 5: T3", "4 of 5: T5", "5 of 5: T4"},
       0, 0, 1, 2, 4, 0},
      {"4 to the front", {4, 1, 2, 3, 5}, {"1 of 5: T4", "2 of 5: T1", "3 of 5: T2", "4 of 5: T3", "5 of 5: T5"},
       0, 0, 1, 0, 4, 0},
      {"2 removed", {4, 1, 3, 5}, {"1 of 4: T4", "2 of 4: T1", "3 of 4: T3", "4 of 4: T5"}, 0, 1, 0, 0, 3, 0},
      {"2 back (undo)", {4, 1, 2, 3, 5}, {"1 of 5: T4", "2 of 5: T1", "3 of 5: T2", "4 of 5: T3", "5 of 5: T5"},
       1, 0, 0, 0, 4, 1},
      {"two added", {4, 1, 2, 3, 5, 6, 7},
       {"1 of 7: T4", "2 of 7: T1", "3 of 7: T2", "4 of 7: T3", "5 of 7: T5", "6 of 7: T6", "7 of 7: T7"},
       1, 0, 0, 0, 6, 2},
      {"the first played", {1, 2, 3, 5, 6, 7},
       {"1 of 6: T1", "2 of 6: T2", "3 of 6: T3", "4 of 6: T5", "5 of 6: T6", "6 of 6: T7"}, 0, 1, 0, 0, 5, 0},
      {"two swapped", {2, 1, 3, 5, 6, 7},
       {"1 of 6: T2", "2 of 6: T1", "3 of 6: T3", "4 of 6: T5", "5 of 6: T6", "6 of 6: T7"}, 0, 0, 1, 0, 1, 0},
      {"reversed", {7, 6, 5, 3, 1, 2},
       {"1 of 6: T7", "2 of 6: T6", "3 of 6: T5", "4 of 6: T3", "5 of 6: T1", "6 of 6: T2"}, 1, 1, 0, 0, 5, 6},
  };
  for (const Case& c : cases) {
    titles_asked = 0;
    auto s = watch([&] { set(c.ids); });
    EXPECT_EQ(texts(), c.texts) << c.what;
    EXPECT_EQ(s.inserted, c.inserted) << c.what;
    EXPECT_EQ(s.removed, c.removed) << c.what;
    EXPECT_EQ(s.moved, c.moved) << c.what;
    EXPECT_EQ(s.changed, c.first < 0 ? 0 : 1) << c.what;
    EXPECT_EQ(s.changed_first, c.first) << c.what;
    EXPECT_EQ(s.changed_last, c.last) << c.what;
    EXPECT_EQ(s.reset, 0) << c.what;
    EXPECT_EQ(titles_asked, c.titles) << c.what;
  }
}

TEST_F(QueueRows, LanguageSwitchIsOneDataChangedAndTitlesStayAsTheyAre) {
  // The first title itself contains " of ", so replacing the separator inside finished texts would
  // spoil it; only the count's separator may change.
  model.set_entries(std::vector<std::uint64_t>{1, 2}, [](std::size_t i) {
    return i == 0 ? QStringLiteral("Queen of Hearts") : QStringLiteral("Playing");
  });
  auto s = watch([&] { model.set_texts(" de ", "La cola está vacía"); });
  EXPECT_EQ(texts(), (QStringList{"1 de 2: Queen of Hearts", "2 de 2: Playing"}));
  EXPECT_EQ(s.changed, 1);
  EXPECT_EQ(s.changed_first, 0);
  EXPECT_EQ(s.changed_last, 1);
  // Setting the same texts again announces nothing.
  EXPECT_EQ(watch([&] { model.set_texts(" de ", "La cola está vacía"); }).changed, 0);
  model.set_entries({}, {});
  EXPECT_EQ(texts(), QStringList{"La cola está vacía"});
}

TEST_F(QueueRows, LongQueueEditAsksForNoTitleItHolds) {
  std::vector<std::uint64_t> ids(10000);
  // The ids run from 100 to 10099, so once the first is erased row 0 holds 101 and row 9998 holds
  // 10099.
  std::iota(ids.begin(), ids.end(), 100);
  set(ids);
  EXPECT_EQ(model.rowCount(), 10000);
  titles_asked = 0;
  ids.erase(ids.begin());
  auto s = watch([&] { set(ids); });
  EXPECT_EQ(s.removed, 1);
  EXPECT_EQ(s.changed, 1);
  // Every text changes with its place and the count, yet the titles already held are reused.
  EXPECT_EQ(titles_asked, 0);
  EXPECT_EQ(model.text(0), "1 of 9999: T101");
  EXPECT_EQ(model.text(9998), "9999 of 9999: T10099");
}

}  // namespace
}  // namespace tarvik::queue_rows_model_test
