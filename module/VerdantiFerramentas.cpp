#include "VerdantiFerramentas.h"

#include "VerdantiInterno.h"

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
    return LandTable::Config::fromJson(desenho->jsonData(QStringLiteral("gerarTabela")));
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
