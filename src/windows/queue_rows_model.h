// The upcoming-tracks list of the queue panel: one model for the whole run
// holding (entry id, title) per upcoming entry. The row text is built when a
// view asks for it, "2 of 5: Title" (" de " in Spanish), so a queue edit is
// an insert, a remove or a move of the entries that changed plus one
// dataChanged over the rows whose number changed, and a language switch is
// one dataChanged; never a reset (a reset drops the combo box's current
// index and rebuilds every delegate). An empty queue shows the single row
// "Queue is empty".
//
//   QueueRowsModel rows;
//   rows.set_texts(" of ", "Queue is empty");             // by language
//   rows.set_entries(ids, [&](std::size_t i) { return title_of(i); });
//
// Titles are asked for only for entries new to the model: an edit of a long
// queue converts no text it already holds. User-interface thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "windows/list_models.h"

namespace tarvik {

class QueueRowsModel : public ListModelBase {
  Q_OBJECT

 public:
  explicit QueueRowsModel(QObject* parent = nullptr);

  struct Entry {
    std::uint64_t id = 0;
    QString title;
  };

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  QVariant at(int row) const override;

  // The row's text as a view shows it.
  QString text(int row) const;
  const std::vector<Entry>& entries() const { return entries_; }

  // The separator between the two numbers and the text of the empty list.
  void set_texts(QString of, QString empty);
  // Brings the rows to `ids` in this order; `title_of(i)` gives the title of
  // ids[i] and is called only for ids the model does not hold at that place.
  void set_entries(std::span<const std::uint64_t> ids, const std::function<QString(std::size_t)>& title_of);

 private:
  void changed_rows(int first, int last);
  void replace_middle(std::size_t head, std::size_t old_end, std::span<const std::uint64_t> ids, std::size_t new_end,
                      const std::function<QString(std::size_t)>& title_of);

  std::vector<Entry> entries_;
  QString of_ = QStringLiteral(" of ");
  QString empty_ = QStringLiteral("Queue is empty");
};

}  // namespace tarvik
