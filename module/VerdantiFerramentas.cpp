#include "VerdantiFerramentas.h"

#include "VerdantiInterno.h"
#include "formats/Geometria.h"

QSettings verdantiSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zavrida"), QStringLiteral("Zavrida"));
}

const QLocale& br()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

QString asciiFileName(QString name)
{
    name = name.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            out += c;
        else if (u == ' ' || u == '-' || u == '_')
            out += QLatin1Char('_');
    }
    while (out.contains(QLatin1String("__")))
        out.replace(QLatin1String("__"), QLatin1String("_"));
    return out.isEmpty() ? QStringLiteral("Poligonos") : out;
}

bool garantir(ZavriDesenho* desenho, const QString& nome, const QColor& cor)
{
    const QString chave = UsageTable::normalize(nome);
    for (const QString& existente : desenho->layerNames())
        if (UsageTable::normalize(existente) == chave)
            return false;
    desenho->addLayer(nome, cor);
    return true;
}

LandTable::Config verdantiConfigDoDesenho(ZavriDesenho* desenho)
{
    if (!desenho)
        return LandTable::Config();
    // Read as the table window reads it, so the layers made for the window and
    // the features exported are those of the configuration the window uses.
    return LandTable::readConfig(desenho->jsonData(QStringLiteral("gerarTabela")), LandTable::Config()).config;
}

UsageTable::Input verdantiEntradaDoDesenho(ZavriDesenho* desenho)
{
    UsageTable::Input input;
    if (!desenho)
        return input;
    input.layers = desenho->layerNames();
    for (const QString& nome : input.layers)
        if (desenho->isLayerOn(nome))
            input.layersOn << nome;
    // The count is asked again before every index, as the host expects of a
    // reader walking a drawing that may change under it.
    for (int i = 0; i < desenho->entityCount(); ++i)
        input.polylines.push_back(UsageTable::Polyline{desenho->entityPoints(i), desenho->entityLayer(i)});
    return input;
}

ZavriRing verdantiPontos(ZavriDesenho* desenho, int index, int* danificados)
{
    bool perdeu = false;
    ZavriRing pontos = Geometria::measurablePoints(desenho->entityPoints(index), &perdeu);
    if (perdeu && danificados)
        ++*danificados;
    return pontos;
}

QString verdantiAvisoDanificados(int n)
{
    if (n == 0)
        return QString();
    return QStringLiteral("⚠ %1 polilinha(s) com vértice(s) não finito(s) ou além de 1e9 m — vértice(s) ignorado(s)")
        .arg(n);
}

VerdantiNumero::VerdantiNumero(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setLocale(br());
    setGroupSeparatorShown(false);
}

QValidator::State VerdantiNumero::validate(QString& text, int& pos) const
{
    // Rewritten in place, so the field shows the comma the value is read with.
    text.replace(QLatin1Char('.'), br().decimalPoint());
    return QDoubleSpinBox::validate(text, pos);
}

double VerdantiNumero::valueFromText(const QString& text) const
{
    QString t = text;
    t.replace(QLatin1Char('.'), br().decimalPoint());
    return QDoubleSpinBox::valueFromText(t);
}
