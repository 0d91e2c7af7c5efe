#pragma once
// Building blocks of the Modes, Backgrounds and Res. Packs pages: labels, flat combo
// boxes, list views and hints, as those pages set them up.
#include <QString>

class QLabel;
class QListWidget;
class QWidget;
class TBGComboBox;

// A label at (X, Y) in the dialog font, its text grey while disabled; with a size its text
// is vertically centred in it, otherwise it takes its text's size.
QLabel* NewPageLabel(QWidget* Parent, const QString& Caption, int X, int Y, int W = 0, int H = 0);
// A flat combo box with 16-pixel items (20 of them dropped down).
TBGComboBox* NewPageCombo(QWidget* Parent, int X, int Y, int W, int H);
// A flat, borderless list of rows: full-row selection that keeps its highlight while the
// list is not focused, and no focus rectangle.
QListWidget* NewPageListView(QWidget* Parent, int X, int Y, int W, int H);
// Text in the disabled grey of the dialog while the widget is disabled.
void SetDisabledTextGrey(QWidget* Widget);
// A hint that stays visible for ten seconds.
void SetPageHint(QWidget* Widget, const QString& Hint);
