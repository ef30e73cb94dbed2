#include "VerdantiFerramentas.h"

#include "VerdantiInterno.h"
#include "formats/Geometria.h"

#include <QDialog>
#include <QLayout>
#include <QRegularExpression>

#include <optional>

QSettings verdantiSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zavrida"), QStringLiteral("Zavrida"));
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

ZavriRing verdantiPontosLidos(const ZavriRing& pontos, int* danificados)
{
    bool perdeu = false;
    ZavriRing lidos = Geometria::measurablePoints(pontos, &perdeu);
    if (perdeu && danificados)
        ++*danificados;
    return lidos;
}

ZavriRing verdantiPontos(ZavriDesenho* desenho, int index, int* danificados)
{
    return verdantiPontosLidos(desenho->entityPoints(index), danificados);
}

void verdantiAjustarAltura(QDialog* janela)
{
    if (!janela->isVisible() || !janela->layout())
        return;
    janela->layout()->activate();
    const int precisa = janela->heightForWidth(janela->width());
    if (precisa > janela->height())
        janela->resize(janela->width(), precisa);
}

QString verdantiAvisoDanificados(int n)
{
    if (n == 0)
        return QString();
    return QStringLiteral("⚠ %1 polilinha(s) com vértice(s) não finito(s) ou além de 1e9 m — vértice(s) ignorado(s)")
        .arg(n);
}

namespace {

// The number part of a field's text: what is left without the prefix, the suffix and blanks.
QString semAfixos(const QString& text, const QString& prefixo, const QString& sufixo)
{
    QString t = text;
    if (!prefixo.isEmpty() && t.startsWith(prefixo))
        t.remove(0, prefixo.size());
    if (!sufixo.isEmpty() && t.endsWith(sufixo))
        t.chop(sufixo.size());
    return t.trimmed();
}

// Dots where thousands separators stand: after one to three digits, and every group after a dot
// whole (three digits) but the last, which may still be being typed.
bool pontosDeMilhar(const QString& numero, bool ultimoGrupoInteiro)
{
    static const QRegularExpression completo(QStringLiteral("^[+-]?\\d{1,3}(\\.\\d{3})+(,\\d*)?$"));
    static const QRegularExpression digitando(QStringLiteral("^[+-]?\\d{1,3}(\\.\\d{3})*\\.\\d{0,3}$"));
    return (ultimoGrupoInteiro ? completo : digitando).match(numero).hasMatch();
}

}  // namespace

VerdantiNumero::VerdantiNumero(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setLocale(br());
    setGroupSeparatorShown(false);
}

QString VerdantiNumero::lido(const QString& text)
{
    QString t = text;
    if (t.contains(QLatin1Char(',')) || t.count(QLatin1Char('.')) > 1)
        t.remove(QLatin1Char('.'));
    else
        t.replace(QLatin1Char('.'), QLatin1Char(','));
    return t;
}

std::optional<double> VerdantiNumero::legivel(const QString& numero) const
{
    QString leitura = lido(numero);
    if (leitura.endsWith(QLatin1Char(',')))
        leitura.chop(1);
    bool ok = false;
    const double valor = br().toDouble(leitura, &ok);
    if (!ok || valor < minimum() || valor > maximum())
        return std::nullopt;
    return valor;
}

QValidator::State VerdantiNumero::validate(QString& text, int& pos) const
{
    const QString numero = semAfixos(text, prefix(), suffix());
    if (numero.contains(QLatin1Char('.'))) {
        // Dots beside a comma stand between thousands, and only there.
        if (numero.contains(QLatin1Char(',')) && !pontosDeMilhar(numero, true))
            return QValidator::Invalid;
        // Text and cursor as they are: "1.234" may still become "1.234,5", so the dot is not
        // rewritten until the comma tells which it is. The value is judged as it is read.
        QString leitura = lido(text);
        int p = pos;
        const QValidator::State estado = QDoubleSpinBox::validate(leitura, p);
        if (estado != QValidator::Invalid)
            return estado;
        // Still on its way, or more decimals than the field shows: fixup rounds what it reads.
        if (!numero.contains(QLatin1Char(',')) && pontosDeMilhar(numero, false))
            return QValidator::Intermediate;
        return legivel(numero) ? QValidator::Intermediate : QValidator::Invalid;
    }
    return QDoubleSpinBox::validate(text, pos);
}

double VerdantiNumero::valueFromText(const QString& text) const
{
    return QDoubleSpinBox::valueFromText(lido(text));
}

void VerdantiNumero::fixup(QString& text) const
{
    // A text left unfinished ("1.234" in a field of no decimals, "1.234,567") becomes the value
    // it reads as, rounded to the field's decimals, instead of the previous value coming back.
    const QString numero = semAfixos(text, prefix(), suffix());
    const std::optional<double> valor = numero.contains(QLatin1Char('.')) ? legivel(numero) : std::nullopt;
    if (valor)
        text = prefix() + textFromValue(*valor) + suffix();
    else
        QDoubleSpinBox::fixup(text);
}
