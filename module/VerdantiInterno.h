#pragma once
// What the module's commands share, whatever folder they live in: the host
// interface, the drawing readers and the small helpers of the commands file.
// Internal to the module; nothing here is part of the plug-in's interface.
#include "VerdantiFerramentas.h"
#include "ZavriHost.h"

#include <QColor>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QSettings>
#include <QString>

// The host's own INI settings file (user scope, "Zavrida"/"Zavrida"); the
// module's keys sit beside the host's, grouped per feature. A new object at
// every call, owned by the caller.
QSettings verdantiSettings();

// Portuguese (Brazil): decimal comma, dot between thousands. Built on first use.
const QLocale& br();

// A layer or theme name reduced to an ASCII file name: accents dropped,
// blanks, hyphens and underscores as one underscore, anything else removed;
// "Poligonos" when nothing is left.
QString asciiFileName(QString name);

// Makes sure a layer with the name's key exists, creating it with the colour.
// True when it created it; callers refresh the views once after creating.
bool garantir(ZavriDesenho* desenho, const QString& nome, const QColor& cor);

// The points of the drawing's object `index` as every command reads them: vertices that
// cannot be measured (not finite, or beyond 1e9 m) dropped, as the land-use table drops
// them (Geometria::measurablePoints). *danificados (when given) counts up by one for an
// object that lost any, for verdantiAvisoDanificados.
ZavriRing verdantiPontos(ZavriDesenho* desenho, int index, int* danificados = nullptr);

// The commands' one warning for `n` objects that lost vertices on reading; empty for none.
QString verdantiAvisoDanificados(int n);

// A number field of the module's windows: the Brazilian format whatever the system
// locale, and a "." typed as the decimal mark (the numeric keypad sends it) read as the
// decimal comma, never as a thousands separator, so a value is never multiplied unseen.
class VerdantiNumero : public QDoubleSpinBox {
public:
    explicit VerdantiNumero(QWidget* parent = nullptr);
    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;
};
