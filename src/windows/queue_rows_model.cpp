/*
 * Brings the stored entries to a new id list by matching both lists from each end and changing
 * only the span between, as a move of one entry or else a remove and an insert. Row texts are
 * composed on request from the row number, the entry count and the title, so a structural change
 * must be followed by dataChanged for the rows whose number or total it altered. With no entries,
 * the single row is a placeholder that rowCount() still counts.
 */
#include "windows/queue_rows_model.h"

#include <algorithm>

namespace tarvik {

QueueRowsModel::QueueRowsModel(QObject* parent) : ListModelBase(parent) {}

int QueueRowsModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return entries_.empty() ? 1 : static_cast<int>(entries_.size());
}

QString QueueRowsModel::text(int row) const {
  if (entries_.empty()) return row == 0 ? empty_ : QString();
  if (row < 0 || row >= static_cast<int>(entries_.size())) return {};
  return QString::number(row + 1) + of_ + QString::number(entries_.size()) + QStringLiteral(": ") +
         entries_[static_cast<std::size_t>(row)].title;
}

QVariant QueueRowsModel::data(const QModelIndex& index, int role) const {
  // A valid index has no negative row, so only the upper bound needs a check; at() takes a bare
  // number and checks both.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::UserRole) return text(index.row());
  return {};
}

QHash<int, QByteArray> QueueRowsModel::roleNames() const {
  return {{Qt::DisplayRole, "display"}, {Qt::UserRole, "modelData"}};
}

QVariant QueueRowsModel::at(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return text(row);
}

void QueueRowsModel::changed_rows(int first, int last) {
  if (first <= last) emit dataChanged(index(first), index(last), {Qt::DisplayRole, Qt::UserRole});
}

void QueueRowsModel::set_texts(QString of, QString empty) {
  if (of == of_ && empty == empty_) return;
  of_ = std::move(of);
  empty_ = std::move(empty);
  changed_rows(0, rowCount() - 1);
}

// Rows [head, old_end) give way to ids[head, new_end). Both ends are exclusive, while Qt's begin
// calls take the last row itself, hence the - 1. An empty range is skipped: head 2, old_end 2,
// new_end 3 only inserts row 2.
void QueueRowsModel::replace_middle(std::size_t head, std::size_t old_end, std::span<const std::uint64_t> ids,
                                    std::size_t new_end, const std::function<QString(std::size_t)>& title_of) {
  const auto h = static_cast<int>(head);
  if (old_end > head) {
    beginRemoveRows({}, h, static_cast<int>(old_end) - 1);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(head),
                   entries_.begin() + static_cast<std::ptrdiff_t>(old_end));
    endRemoveRows();
  }
  if (new_end > head) {
    beginInsertRows({}, h, static_cast<int>(new_end) - 1);
    // Collected first so that the entries after the span shift once. title_of runs inside the open
    // insert and must not change this model.
    std::vector<Entry> added;
    added.reserve(new_end - head);
    for (std::size_t i = head; i < new_end; ++i) added.push_back({ids[i], title_of(i)});
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(head), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    endInsertRows();
  }
}

void QueueRowsModel::set_entries(std::span<const std::uint64_t> ids,
                                 const std::function<QString(std::size_t)>& title_of) {
  const std::size_t n = entries_.size();
  const std::size_t m = ids.size();

  // The placeholder row of an empty list turns into the first entry and back,
  // so the list never has zero rows.
  if (n == 0 && m == 0) return;
  // Row 0 already exists as the placeholder, so only rows from 1 are announced as inserted: three
  // ids insert rows 1 to 2. A single id leaves the row count at 1, so count_changed stays silent.
  if (n == 0) {
    entries_.push_back({ids[0], title_of(0)});
    if (m > 1) {
      beginInsertRows({}, 1, static_cast<int>(m) - 1);
      for (std::size_t i = 1; i < m; ++i) entries_.push_back({ids[i], title_of(i)});
      endInsertRows();
      emit count_changed();
    }
    changed_rows(0, static_cast<int>(m) - 1);
    return;
  }
  // The reverse: row 0 is kept through the removal, then clearing entries_ makes it the
  // placeholder without another row change.
  if (m == 0) {
    if (n > 1) {
      beginRemoveRows({}, 1, static_cast<int>(n) - 1);
      entries_.resize(1);
      endRemoveRows();
      emit count_changed();
    }
    entries_.clear();
    changed_rows(0, 0);
    return;
  }

  std::size_t head = 0;
  while (head < n && head < m && entries_[head].id == ids[head]) ++head;
  // The tail may not reach into the head, or repeated ids would be counted twice: going from 7, 7
  // to 7 gives head 1 and tail 0, so one row is removed.
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && entries_[n - 1 - tail].id == ids[m - 1 - tail]) ++tail;
  const std::size_t old_end = n - tail;
  const std::size_t new_end = m - tail;
  if (head == old_end && head == new_end) return;  // the same entries in the same order

  const std::size_t k = old_end - head;
  auto same_run = [&](std::size_t old_from, std::size_t new_from, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
      if (entries_[old_from + i].id != ids[new_from + i]) return false;
    return true;
  };
  const auto h = static_cast<int>(head);
  const auto e = static_cast<int>(old_end);
  // With A B C D becoming A C D B, head is 1 and old_end 4: B is last in the new span and C D
  // follow in order. Row 1 then moves to destination 4, because Qt counts the destination in the
  // rows before the move.
  if (k == new_end - head && k >= 2 && entries_[head].id == ids[new_end - 1] && same_run(head + 1, head, k - 1)) {
    // One entry moved down to the end of the span.
    beginMoveRows({}, h, h, {}, e);
    std::rotate(entries_.begin() + h, entries_.begin() + h + 1, entries_.begin() + e);
    endMoveRows();
  } else if (k == new_end - head && k >= 2 && entries_[old_end - 1].id == ids[head] &&
             same_run(head, head + 1, k - 1)) {
    // One entry moved up to the start of the span.
    beginMoveRows({}, e - 1, e - 1, {}, h);
    // Rotating around the last entry brings it to h and shifts the others in the span down by one.
    std::rotate(entries_.begin() + h, entries_.begin() + e - 1, entries_.begin() + e);
    endMoveRows();
  } else {
    replace_middle(head, old_end, ids, new_end, title_of);
  }
  // Every row names the count, so a new count changes every text; otherwise
  // only the rows between the ends moved to another number.
  if (n != m) {
    emit count_changed();
    changed_rows(0, static_cast<int>(m) - 1);
  } else {
    // With equal counts old_end equals new_end, so the rows outside the span keep both number and
    // total.
    changed_rows(h, static_cast<int>(new_end) - 1);
  }
}

}  // namespace tarvik
