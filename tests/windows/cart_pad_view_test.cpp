// One pad's row as properties: which change signals a rewritten row sends
// (only the changed fields', none for an equal row or another pad's row),
// the status line kept while hidden, and an empty pad where the list has no
// row, before the rows come and after the list goes.
#include "windows/cart_pad_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "windows/list_models.h"

namespace tarvik::cart_pad_view_test {
namespace {

// A loaded, idle pad with an empty status. The key in the texts is F1 whichever row it is put in,
// so tests tell rows apart by name.
CartPadRow ready(const char* name) {
  CartPadRow r;
  r.caption = QStringLiteral("F1 ") + name;
  r.label = QStringLiteral("F1 · ") + name + QStringLiteral(" · Ready");
  r.loaded = true;
  return r;
}

// Counts each field's change signal.
struct FieldSignals {
  explicit FieldSignals(CartPadView& view) {
    const QMetaObject* mo = view.metaObject();
    // propertyOffset skips what QObject itself declares, and writable properties are left out
    // below. A new read-only property is therefore watched too, and must be added to the expected
    // lists where it changes.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
      const QMetaProperty p = mo->property(i);
      if (!p.isWritable()) spies.emplace(p.name(), std::make_unique<QSignalSpy>(&view, p.notifySignal()));
    }
  }
  // The fields that announced a change since the last call.
  std::vector<std::string> take() {
    std::vector<std::string> changed;
    // The map walks its names in alphabetical order, so expected lists must be sorted the same
    // way. A signal sent twice still gives one entry.
    for (auto& [name, spy] : spies) {
      if (!spy->isEmpty()) changed.push_back(name);
      spy->clear();
    }
    return changed;
  }
  // Held by pointer because a QSignalSpy can be neither copied nor moved.
  std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
};

// Member order matters: the application is there before the list and the view, and the view,
// declared last, is destroyed before the list it reads.
class CartPadViewTest : public ::testing::Test {
 protected:
  QApplication& app = test::qt_app();
  ListModel<CartPadRow> pads;
  CartPadView view;
};

TEST_F(CartPadViewTest, ARewrittenRowAnnouncesOnlyTheFieldsThatChanged) {
  pads.set_rows({ready("Bell"), ready("Horn")});
  view.set_row(1);
  view.set_model(&pads);
  EXPECT_EQ(view.caption(), "F1 Horn");
  // The spies start only after the view has its row, so the signals of the first fill are not
  // counted.
  FieldSignals fields(view);

  CartPadRow playing = ready("Horn");
  playing.playing = true;
  playing.status = "Playing";
  playing.label = "F1 · Horn · Playing";
  // Differs from the playing row in the two flags alone. Its case expects no signal, since
  // sounding holds for either flag.
  CartPadRow prelistening = playing;
  prelistening.playing = false;
  prelistening.prelistening = true;
  // Built from the ready row, so its label goes back to "Ready"; that is why label is in the list
  // for the failed load.
  CartPadRow failed = ready("Horn");
  failed.loaded = false;
  failed.error = "Unsupported audio file: the file is empty";
  failed.status = "Could not load: Unsupported audio file: the file is empty";
  CartPadRow loading = ready("Horn");
  loading.loading = true;
  loading.status = "Loading";
  struct Case {
    const char* what;
    int row;
    CartPadRow value;
    std::vector<std::string> changed;
  };
  // Each case starts from the row the one before it left, so the order is part of the test.
  // Stopping empties the status but leaves status_shown at "Playing"; starting again then changes
  // has_status and not status_shown. From failed to loading both rows have a status, so has_status
  // stays quiet.
  const std::vector<Case> cases = {
      {"another pad's row", 0, playing, {}},
      {"starts playing", 1, playing, {"has_status", "label", "sounding", "status_shown"}},
      {"the same row again", 1, playing, {}},
      {"playing becomes prelistening", 1, prelistening, {}},
      {"stops", 1, ready("Horn"), {"has_status", "label", "sounding"}},
      {"starts again: the line shown is kept", 1, playing, {"has_status", "label", "sounding"}},
      {"a failed load", 1, failed, {"failed", "label", "loaded", "sounding", "status_shown"}},
      {"loading", 1, loading, {"failed", "loaded", "loading", "status_shown"}},
      {"renamed", 1, [] { CartPadRow r = ready("Siren"); r.loading = true; r.status = "Loading"; return r; }(),
       {"caption", "label"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pads.set_row(c.row, c.value);
    EXPECT_EQ(fields.take(), c.changed);
  }
  EXPECT_EQ(view.caption(), "F1 Siren");
  EXPECT_TRUE(view.loading());
  EXPECT_EQ(view.status_shown(), "Loading");

  pads.rewrite_row(1);  // announced although equal: nothing to show
  EXPECT_EQ(fields.take(), std::vector<std::string>{});
}

TEST_F(CartPadViewTest, TheStatusLineShownStaysWhileItIsHidden) {
  pads.set_rows({ready("Bell")});
  view.set_model(&pads);
  view.set_row(0);
  CartPadRow playing = ready("Bell");
  playing.playing = true;
  playing.status = "Playing";
  pads.set_row(0, playing);
  // This row's status is empty, so has_status turns false while the last text remains.
  pads.set_row(0, ready("Bell"));
  EXPECT_FALSE(view.has_status());
  EXPECT_EQ(view.status_shown(), "Playing");
}

TEST_F(CartPadViewTest, AnEmptyPadWhereTheListHasNoRow) {
  view.set_model(&pads);
  // The list is still empty here. The view keeps the index 2 and shows the third row, Siren, as
  // soon as three rows arrive.
  view.set_row(2);
  EXPECT_EQ(view.caption(), "");
  EXPECT_FALSE(view.loaded());

  pads.set_rows({ready("Bell"), ready("Horn"), ready("Siren")});
  EXPECT_EQ(view.caption(), "F1 Siren") << "rows that come are read";
  view.set_row(5);
  EXPECT_EQ(view.caption(), "") << "a row beyond the list";
  view.set_row(2);
  // The list shrinks to one row while the view still points at row 2, so the caption must empty
  // rather than stay at Siren.
  pads.set_rows({ready("Bell")});
  EXPECT_EQ(view.caption(), "") << "rows that go";

  // On the heap, so that the list can be destroyed while the view still points at it.
  auto gone = std::make_unique<ListModel<CartPadRow>>();
  gone->set_rows({ready("Bell")});
  view.set_model(gone.get());
  view.set_row(0);
  EXPECT_TRUE(view.loaded());
  gone.reset();
  EXPECT_FALSE(view.loaded()) << "a list that goes";
  EXPECT_EQ(view.model(), nullptr);
  // The row is still 0 from above, and pads was left with Bell alone, so its caption is expected
  // without another set_row.
  view.set_model(&pads);  // another list still works
  EXPECT_EQ(view.caption(), "F1 Bell");
}

}  // namespace
}  // namespace tarvik::cart_pad_view_test
