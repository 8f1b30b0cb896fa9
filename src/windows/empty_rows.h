// What a view shows where it has no row (a list without that row, a panel
// without its deck): empty texts, zero numbers, false flags. One definition,
// handed to QML, so that no view writes its own copy of a row's empty values.
// A QML singleton of the module TarvikDJ.Windows:
//
//   readonly property var row: deck_row ? deck_row : EmptyRows.deck_row()
//
// User-interface thread only.
#pragma once

#include <QObject>

#include "windows/rows.h"

namespace tarvik {

DeckRow empty_deck_row();
CartPadRow empty_cart_pad_row();

class EmptyRows : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  Q_INVOKABLE tarvik::DeckRow deck_row() const { return empty_deck_row(); }
  Q_INVOKABLE tarvik::CartPadRow cart_pad_row() const { return empty_cart_pad_row(); }
  // A panel without its window's flags: as an idle deck with the queue off.
  Q_INVOKABLE tarvik::DeckControls deck_controls() const { return {}; }
};

}  // namespace tarvik
