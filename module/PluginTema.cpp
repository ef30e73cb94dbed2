/*
 * Supplies colours and Qt style sheets for the dark and the light theme. Most functions ask escuro
 * on the spot, then either pick one of two literals or retint the given colour in HSL.
 * fundoCabecalho ignores the theme and works from contrast alone, and the transparent scroll area
 * uses one sheet for both.
 */
#include "PluginTema.h"

#include "VerdantiInterno.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace PluginTema {

namespace {

// Hue and alpha are kept, saturation is only capped and lightness is replaced, so in the dark
// theme different input colours end up at one common lightness. The light theme gets the colour
// untouched.
QColor tingida(const QColor& cor, float saturacaoMaxima, float luminosidade)
{
    if (!escuro())
        return cor;
    float h = 0, s = 0, l = 0, a = 0;
    cor.getHslF(&h, &s, &l, &a);
    // getHslF reports hue -1 for a grey; it is raised to 0, and the zero saturation keeps the
    // result grey.
    return QColor::fromHslF(std::max(h, 0.0f), std::min(s, saturacaoMaxima), luminosidade, a);
}

// WCAG's relative luminance of a colour on the screen's sRGB curve.
double luminancia(const QColor& cor)
{
    // Undoes the sRGB curve for one channel in 0..1; the weights below add up to 1, so white gives
    // 1 and black 0.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(cor.redF()) + 0.7152 * linear(cor.greenF()) + 0.0722 * linear(cor.blueF());
}

// The dark variant comes first; swapped arguments would still compile.
QString porTema(const char* escura, const char* clara)
{
    return QString::fromUtf8(escuro() ? escura : clara);
}

}  // namespace

// The host's own choice wins while it is set; the stored setting only speaks
// for hosts that do not publish the property.
bool escuro()
{
    // Before the application object exists there is no property to ask, and the settings file
    // decides.
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        const QVariant propriedade = app->property("zavridaEscuro");
        // A property set to false is still valid and means light; only an unset one falls through
        // to the settings.
        if (propriedade.isValid())
            return propriedade.toBool();
    }
    // Any stored text but exactly "classic" counts as dark, and so does a missing key.
    const QSettings settings = verdantiSettings();
    return settings.value(QStringLiteral("Aparencia/tema"), QStringLiteral("dark")).toString() !=
           QLatin1String("classic");
}

// In the dark theme pure red (saturation 1, lightness 0.5) becomes saturation 0.45, lightness
// 0.20, well below textoForte's 0.74.
QColor fundoSuave(const QColor& cor)
{
    return tingida(cor, 0.45f, 0.20f);
}

QColor textoForte(const QColor& cor)
{
    return tingida(cor, 0.75f, 0.74f);
}

QColor fundoCabecalho(const QColor& cor)
{
    float h = 0, s = 0, l = 0, a = 0;
    cor.getHslF(&h, &s, &l, &a);
    // A colour whose luminance is already at or under the limit, about 0.183, is returned as it
    // came.
    QColor fundo = cor;
    // White's luminance is 1: (1 + 0.05) / (L + 0.05) >= 4.5.
    while (luminancia(fundo) > 1.05 / 4.5 - 0.05 && l > 0) {
        // Lightness falls by 0.01 a round and is clamped at 0, where black meets the limit, so the
        // loop ends after about a hundred rounds at most.
        l = std::max(0.0f, l - 0.01f);
        fundo = QColor::fromHslF(std::max(h, 0.0f), s, l, a);
    }
    return fundo;
}

QString nota()
{
    return porTema("#9aa4ae", "#4f5a63");
}

QString alerta()
{
    return porTema("#ffb84d", "#a65300");
}

QString erro()
{
    return porTema("#ff6b6b", "#c62828");
}

QString estiloAviso()
{
    return porTema(
        "QLabel{background:#2e2a1c;border:1px solid #7a6526;border-radius:5px;padding:6px 9px;color:#f1e3b5;}",
        "QLabel{background:#fffbe6;border:1px solid #d9b84a;border-radius:5px;padding:6px 9px;color:#3e2f00;}");
}

QString estiloSecao()
{
    return porTema("QLabel{background:#2a3138;color:#e3e8ec;font-weight:bold;padding:5px 8px;border-radius:3px;}",
                   "QLabel{background:#e3e6e8;color:#37474f;font-weight:bold;padding:5px 8px;border-radius:3px;}");
}

QString estiloTabela()
{
    return porTema("QTableWidget{gridline-color:#2f353c;background:#1b1f24;color:#e3e8ec;}"
                   "QTableWidget::item:selected{background:#0e639c;color:#ffffff;}",
                   "QTableWidget{gridline-color:#e0e0e0;background:#ffffff;color:#212121;}"
                   "QTableWidget::item:selected{background:#d6e9fb;color:#212121;}");
}

// QTableView also matches a QTableWidget, which derives from it.
QString estiloMarcasTabela()
{
    return porTema("QTableView::indicator{width:13px;height:13px;border:1px solid #8a949e;border-radius:3px;"
                   "background:#1b1f24;}"
                   "QTableView::indicator:checked{background:#4aa3f0;border-color:#4aa3f0;}",
                   "QTableView::indicator{width:13px;height:13px;border:1px solid #767676;border-radius:3px;"
                   "background:#ffffff;}"
                   "QTableView::indicator:checked{background:#1976d2;border-color:#1976d2;}");
}

// The selector goes by object name, so the border stays off the panel's children; the widget must
// carry the same objectName.
QString estiloPainel(const QString& nomeObjeto)
{
    return porTema("#%1{background:#1d2126;border:1px solid #343a41;border-radius:6px;}",
                   "#%1{background:#e2e2e2;border:1px solid #a3a3a3;border-radius:6px;}")
        .arg(nomeObjeto);
}

QString estiloComboDesativado()
{
    return porTema("QComboBox:disabled{color:#6f7880;background:#202328;}",
                   "QComboBox:disabled{color:#8a8a8a;background:#e6e6e6;}");
}

// The second rule reaches the viewport and, inside it, the content widget, which would otherwise
// paint their own backgrounds.
QString estiloRolagemTransparente()
{
    return QStringLiteral(
        "QScrollArea{background:transparent;border:none;}QScrollArea > QWidget > QWidget{background:transparent;}");
}

}  // namespace PluginTema
