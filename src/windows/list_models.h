// The list models the windows show: one stable model object per list, updated
// in place, so QML views keep their delegates, focus and scroll position.
//
//   StringListModel devices;                 // QML: model: mainWindow.output_devices, textRole "display"
//   devices.set_rows({"System default", "USB"});   // emits only what changed
//   ListModel<CartPadRow> pads;              // roles are the row's field names (model.caption)
//   pads.set_row(3, row);                    // one dataChanged for row 3, nothing when equal
//   pads.rewrite_row(3);                     // dataChanged for row 3 although it is equal
//
// set_rows() keeps the common head and tail, emits dataChanged for the rows
// that differ in between and inserts or removes the rest, so an unchanged list
// emits nothing and dropping the first of 10,000 queue rows is one removal.
// Never a reset. User-interface thread only.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QMetaProperty>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvik {

class ListModelBase : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY count_changed)

 public:
  using QAbstractListModel::QAbstractListModel;
  int count() const { return rowCount(); }
  // The whole row at `row` (a text, or a row value whose fields QML reads), or nothing.
  Q_INVOKABLE virtual QVariant at(int row) const = 0;

 Q_SIGNALS:
  void count_changed();
};

template <class Row>
class ListModel : public ListModelBase {
 public:
  using ListModelBase::ListModelBase;

  static constexpr int kRowRole = Qt::UserRole;  // "modelData": the whole row

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  const std::vector<Row>& rows() const { return rows_; }
  const Row& row(int i) const { return rows_.at(static_cast<std::size_t>(i)); }
  QVariant at(int i) const override {
    if (i < 0 || i >= rowCount()) return {};
    return QVariant::fromValue(rows_[static_cast<std::size_t>(i)]);
  }

  // Rewrites one row; nothing is emitted when it is equal. Out of range: ignored.
  void set_row(int i, Row value) {
    if (i < 0 || i >= rowCount() || same(rows_[static_cast<std::size_t>(i)], value)) return;
    rows_[static_cast<std::size_t>(i)] = std::move(value);
    Q_EMIT dataChanged(index(i), index(i));
  }

  // Announces row `i` as rewritten although it is unchanged, so views that
  // show it re-read it: a control that shows a choice the program refused
  // goes back to the row's value. Out of range: ignored.
  void rewrite_row(int i) {
    if (i >= 0 && i < rowCount()) Q_EMIT dataChanged(index(i), index(i));
  }

  void set_rows(const QStringList& next)
    requires std::is_same_v<Row, QString>
  {
    set_rows(std::vector<QString>(next.begin(), next.end()));
  }

  void set_rows(std::vector<Row> next) {
    const int n = rowCount();
    const int m = static_cast<int>(next.size());
    int head = 0;
    while (head < n && head < m && same(rows_[head], next[head])) ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head && same(rows_[n - 1 - tail], next[m - 1 - tail])) ++tail;
    const int old_mid = n - head - tail;
    const int new_mid = m - head - tail;
    const int overlap = std::min(old_mid, new_mid);
    int run_start = -1;
    for (int i = head; i < head + overlap; ++i) {
      if (!same(rows_[i], next[i])) {
        rows_[i] = std::move(next[i]);
        if (run_start < 0) run_start = i;
      } else if (run_start >= 0) {
        Q_EMIT dataChanged(index(run_start), index(i - 1));
        run_start = -1;
      }
    }
    if (run_start >= 0) Q_EMIT dataChanged(index(run_start), index(head + overlap - 1));
    const int at_row = head + overlap;
    if (new_mid > old_mid) {
      beginInsertRows({}, at_row, at_row + new_mid - old_mid - 1);
      rows_.insert(rows_.begin() + at_row, std::make_move_iterator(next.begin() + at_row),
                   std::make_move_iterator(next.begin() + at_row + (new_mid - old_mid)));
      endInsertRows();
    } else if (old_mid > new_mid) {
      beginRemoveRows({}, at_row, at_row + old_mid - new_mid - 1);
      rows_.erase(rows_.begin() + at_row, rows_.begin() + at_row + (old_mid - new_mid));
      endRemoveRows();
    }
    if (n != m) Q_EMIT count_changed();
  }

  QVariant data(const QModelIndex& idx, int role) const override {
    if (!idx.isValid() || idx.row() >= rowCount()) return {};
    const Row& r = rows_[static_cast<std::size_t>(idx.row())];
    if (role == kRowRole) return QVariant::fromValue(r);
    if constexpr (std::is_same_v<Row, QString>) {
      return role == Qt::DisplayRole ? QVariant(r) : QVariant();
    } else {
      const int p = role - kRowRole - 1;
      const QMetaObject& mo = Row::staticMetaObject;
      if (p < 0 || p >= mo.propertyCount()) return {};
      return mo.property(p).readOnGadget(&r);
    }
  }

  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names{{kRowRole, "modelData"}};
    if constexpr (std::is_same_v<Row, QString>) {
      names.insert(Qt::DisplayRole, "display");
    } else {
      const QMetaObject& mo = Row::staticMetaObject;
      for (int p = 0; p < mo.propertyCount(); ++p) names.insert(kRowRole + 1 + p, mo.property(p).name());
    }
    return names;
  }

 private:
  static bool same(const Row& a, const Row& b) { return a == b; }
  std::vector<Row> rows_;
};

using StringListModel = ListModel<QString>;

}  // namespace tarvik
