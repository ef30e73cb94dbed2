#pragma once
// What the APP and road dialogs build alike: the section headers, the layer to write on, the
// clipping to the perimeter, the info box and the green create button, and the closing part
// of every refresh (the warning for damaged vertices, the button, the preview).
#include "RoadBuffer.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QSettings;
class ZavriDesenho;

namespace DialogParts {

// A section header in the theme's colours.
QLabel* section(const QString& text);

// "color:<the theme's note colour>;", the start of a note's style sheet.
QString noteStyle();

// An editable combo of the drawing's layers (none for a null drawing) with `layer` first when
// the drawing lacks it, and `layer` chosen.
QComboBox* layerCombo(const QString& objectName, ZavriDesenho* drawing, const QString& layer);

// "Recortar no Perímetro (<why>)": with a perimeter, checked as `settingsKey` says (on by
// default); without one, unchecked, disabled and naming the layer that has no closed polygon.
QCheckBox* clipBox(const QString& objectName, bool havePerimeter, const QString& why, const QString& perimeterLayer,
                   QSettings& store, const QString& settingsKey);

// The word-wrapped rich-text info box in the warning style.
QLabel* infoLabel(const QString& objectName);

// The green button that accepts the dialog, added to `buttons`. Only a button already in the
// dialog becomes its default: made default before, the dialog would take its first button when
// it is shown, so setDefault waits until the buttons are laid out.
QPushButton* createButton(QDialogButtonBox* buttons, const QString& text, const QString& objectName);

// The summed area of the rings, m².
double area(const RoadBuffer::Rings& rings);

// After a refresh has set the info text: the warning for `damaged` objects appended, the create
// button enabled when there are polygons, the polygons previewed in orange, and the dialog fitted
// (verdantiAjustarAltura), so a longer info text is never cut.
void finishRefresh(QDialog* dialog, QLabel* info, int damaged, QPushButton* create, ZavriDesenho* drawing,
                   const RoadBuffer::Rings& polygons);

}  // namespace DialogParts
