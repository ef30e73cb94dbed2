#pragma once
// What the module's commands share, whatever folder they live in: the host
// interface, the drawing readers and the small helpers of the commands file.
// Internal to the module; nothing here is part of the plug-in's interface.
#include "VerdantiFerramentas.h"
#include "ZavriHost.h"
#include "formats/Brasil.h"

#include <QColor>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QString>

#include <optional>

class QDialog;

// The host's own INI settings file (user scope, "Zavrida"/"Zavrida"); the
// module's keys sit beside the host's, grouped per feature. A new object at
// every call, owned by the caller.
QSettings verdantiSettings();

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

// The same reading of points the host handed over from an input (a traced line, the clicked
// springs): *danificados (when given) counts up by one when any was dropped.
ZavriRing verdantiPontosLidos(const ZavriRing& pontos, int* danificados = nullptr);

// The commands' one warning for `n` objects that lost vertices on reading; empty for none.
QString verdantiAvisoDanificados(int n);

// Makes a shown window as tall as its wrapped texts need at its width. A window's layout leaves
// the minimum height free when texts wrap, and a first size is kept within two thirds of the
// screen, so without this a long text or a small screen squashes the fields.
void verdantiAjustarAltura(QDialog* janela);

// A number field of the module's windows: the Brazilian format whatever the system locale.
// With a comma in the text the dots stand between thousands ("1.234,5" is 1234,5); a lone "."
// is the decimal mark (the numeric keypad sends it), never a thousands separator, so a value is
// never multiplied unseen. A text that may still go either way ("1.234", perhaps on its way to
// "1.234,5") waits; Enter takes it as it reads, the lone dot as the decimal mark.
class VerdantiNumero : public QDoubleSpinBox {
public:
    explicit VerdantiNumero(QWidget* parent = nullptr);
    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& text) const override;

private:
    // The text in the form the Brazilian locale reads: thousands dots gone, a lone dot a comma.
    static QString lido(const QString& text);
    // The number part read as a number within the field's range; none when it is not one.
    std::optional<double> legivel(const QString& numero) const;
};
