// One cart pad's row as properties, for the pad button that shows it: each
// field has its own change signal, so a pad that starts playing re-runs only
// the bindings of the fields that changed, and a row rewritten unchanged runs
// none. The pad follows row `row` of its bank's list (effect_pads or
// liner_pads); a list without that row gives an empty pad.
//
//   CartPadView { id: view; model: mainWindow.effect_pads; row: 3 }
//   text: view.caption;  visible: view.sounding
//
// The texts a binding only tests (the status line, the load error) are flags
// here: a binding that reads a flag makes no script string.
// `status_shown` is the last status line that was not empty, kept while the
// line is hidden so that showing it again lays nothing out. User-interface
// thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "windows/rows.h"

namespace tarvik {

class ListModelBase;

class CartPadView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* model READ model WRITE set_model NOTIFY model_changed)
  Q_PROPERTY(int row READ row WRITE set_row NOTIFY row_changed)
  Q_PROPERTY(QString caption READ caption NOTIFY caption_changed)
  Q_PROPERTY(QString label READ label NOTIFY label_changed)
  // Whether the pad shows a status line (playing, loading, why the load failed).
  Q_PROPERTY(bool has_status READ has_status NOTIFY has_status_changed)
  Q_PROPERTY(QString status_shown READ status_shown NOTIFY status_shown_changed)
  // Whether the last load failed (the status line says why).
  Q_PROPERTY(bool failed READ failed NOTIFY failed_changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loaded_changed)
  Q_PROPERTY(bool loading READ loading NOTIFY loading_changed)
  // Playing or prelistening.
  Q_PROPERTY(bool sounding READ sounding NOTIFY sounding_changed)

 public:
  explicit CartPadView(QObject* parent = nullptr);

  QObject* model() const;
  void set_model(QObject* model);
  int row() const { return row_; }
  void set_row(int row);

  QString caption() const { return shown_.caption; }
  QString label() const { return shown_.label; }
  bool has_status() const { return !shown_.status.isEmpty(); }
  QString status_shown() const { return status_shown_; }
  bool failed() const { return !shown_.error.isEmpty(); }
  bool loaded() const { return shown_.loaded; }
  bool loading() const { return shown_.loading; }
  bool sounding() const { return shown_.playing || shown_.prelistening; }

 Q_SIGNALS:
  void model_changed();
  void row_changed();
  void caption_changed();
  void label_changed();
  void has_status_changed();
  void status_shown_changed();
  void failed_changed();
  void loaded_changed();
  void loading_changed();
  void sounding_changed();

 private:
  // Listens to the list's changes and reads the row (the last list's were dropped).
  void follow();
  void read();
  void show(const CartPadRow& next);

  QPointer<ListModelBase> model_;
  int row_ = -1;
  CartPadRow shown_;
  QString status_shown_;
};

}  // namespace tarvik
