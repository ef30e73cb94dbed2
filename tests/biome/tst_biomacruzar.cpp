// The property's share of each biome and the result texts. The areas are
// checked against OGR/GEOS on the unclipped features of seeded maps read from
// the same files, at UTM magnitudes, and again with the whole case moved by
// millions of metres.
#include "biome/BiomaImovel.h"
#include "ShpFixture.h"
#include "TestTools.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>

using Bioma::Anel;
using Bioma::Aneis;
using Bioma::Feicao;

// textoBloco_data and casos_data put rings and whole results into test table columns, and QFETCH
// gets them back through the metatype system.
Q_DECLARE_METATYPE(Bioma::Anel)
Q_DECLARE_METATYPE(Bioma::Resultado)

namespace {

// One corner shared by the hand-made cases. The product of the two values is about 3.8e12, where
// neighbouring doubles are about 0.0005 apart, so an area formula working on raw coordinates would
// show its rounding here.
constexpr double kE = 512345.0;
constexpr double kN = 7412345.0;

// The ring is open, with no repeated closing point, and runs counter-clockwise with y pointing
// north. With lado 100 it is exactly one hectare, which makes the expected rows easy to read.
Anel quadrado(double x, double y, double lado)
{
    return {QPointF(x, y), QPointF(x + lado, y), QPointF(x + lado, y + lado), QPointF(x, y + lado)};
}

Anel retangulo(double x0, double y0, double x1, double y1)
{
    return {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)};
}

// The colour comes from corDoBioma itself, so comparing colours in casos only shows that cruzar
// uses the same function. The colour values proper are pinned down in cor and areaECaixa.
Bioma::Linha linha(const QString& nome, double ha, double pct)
{
    return Bioma::Linha{nome, ha, pct, Bioma::corDoBioma(nome)};
}

// A star-shaped ring (so never self-crossing, often concave) around (cx, cy): no gap
// between neighbouring directions reaches half a turn.
Anel estrela(std::mt19937& rnd, double cx, double cy, double raio, int n, double variacao)
{
    // The radius factor stays between 1 - variacao and 1, so no vertex lies farther than raio from
    // the centre. contraGeos relies on this when it places rings side by side without contact.
    std::uniform_real_distribution<double> passo(0, 0.8), fator(1 - variacao, 1);
    // Neighbouring directions are at most 1.8 / n of a turn apart. With n = 3 that could be 0.6 of
    // a turn, more than half; with n = 4 it is 0.45, so smaller requests are raised to 4.
    n = std::max(n, 4);
    Anel anel;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * (i + passo(rnd)) / n;
        const double r = raio * fator(rnd);
        anel.append(QPointF(cx + r * std::cos(t), cy + r * std::sin(t)));
    }
    return anel;
}

// Shoelace sum taken relative to the first vertex, which keeps the products small at UTM
// magnitudes. The result is positive for a counter-clockwise ring and negative for a clockwise
// one; the modulo supplies the closing edge of an open ring.
double comSinal(const Anel& a)
{
    double s = 0;
    for (int i = 0; i < a.size(); ++i) {
        const QPointF& p = a[i];
        const QPointF& q = a[(i + 1) % a.size()];
        s += (p.x() - a[0].x()) * (q.y() - a[0].y()) - (q.x() - a[0].x()) * (p.y() - a[0].y());
    }
    return s / 2;
}

// Shapefile rings: closed, outer clockwise, holes counter-clockwise.
Anel orientado(Anel a, bool externo)
{
    // An outer ring must have a negative area and a hole a positive one. A ring from quadrado is
    // positive, so as an outer ring it is reversed and as a hole it is left alone.
    if ((comSinal(a) < 0) != externo)
        std::reverse(a.begin(), a.end());
    // Closing comes after the reversal, so the repeated point matches whichever vertex is now
    // first. The ring must not be empty.
    a.append(a.first());
    return a;
}

// The fixed limit of 0.01 holds up to an expected value of 10,000, and beyond that one millionth
// of the value takes over. Callers multiply hectares by 1e4 first, so the limits are in square
// metres.
bool perto(double valor, double esperado)
{
    return std::abs(valor - esperado) <= std::max(0.01, 1e-6 * std::abs(esperado));
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, so both must agree on column names and types.
class TstBiomaCruzar : public QObject {
    Q_OBJECT
private slots:
    void numero_data();
    void numero();
    void textoFonte_data();
    void textoFonte();
    void textoBloco_data();
    void textoBloco();
    void cor_data();
    void cor();
    void areaECaixa();
    void converter();
    void casos_data();
    void casos();
    void deslocado();
    void contraGeos();
};

void TstBiomaCruzar::numero_data()
{
    QTest::addColumn<double>("valor");
    QTest::addColumn<int>("casas");
    QTest::addColumn<QString>("texto");
    QTest::newRow("millions") << 1234567.891 << 2 << "1.234.567,89";
    // Rounding has to come before grouping: 999.96 has three integer digits, but with one decimal
    // it becomes 1000.0 and needs a separator.
    QTest::newRow("grouping after rounding") << 999.96 << 1 << "1.000,0";
    // The sign survives even when every printed digit is zero.
    QTest::newRow("negative rounding to zero") << -0.00001 << 4 << "-0,0000";
    QTest::newRow("negative") << -12.345 << 1 << "-12,3";
    QTest::newRow("half") << 0.5 << 4 << "0,5000";
    QTest::newRow("no decimals, grouped") << 1234567.6 << 0 << "1.234.568";
    // Three and six digits are the edges of the grouping: no separator may appear in front of the
    // first digit.
    QTest::newRow("three digits") << 100.0 << 1 << "100,0";
    QTest::newRow("six digits") << 123456.0 << 2 << "123.456,00";
    QTest::newRow("zero") << 0.0 << 0 << "0";
}

void TstBiomaCruzar::numero()
{
    QFETCH(double, valor);
    QFETCH(int, casas);
    QFETCH(QString, texto);
    QCOMPARE(Bioma::numero(valor, casas), texto);
}

void TstBiomaCruzar::textoFonte_data()
{
    QTest::addColumn<int>("ano");
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<bool>("comLei");
    QTest::addColumn<QString>("texto");
    // The arrow and the accented letters are part of the expected text, and the archive name and
    // the inner file name are passed as one string.
    QTest::newRow("year and file") << 2019 << QStringLiteral("Biomas_250mil.zip › lm_bioma_250.shp") << false
                                   << QStringLiteral("Fonte: IBGE — Limite dos Biomas, escala 1:250.000 (versão 2019) — "
                                                     "arquivo Biomas_250mil.zip › lm_bioma_250.shp. Sistema de "
                                                     "referência: SIRGAS 2000.");
    // A year of 0 drops the version in brackets, and an empty file name drops the file clause
    // along with its dash.
    QTest::newRow("neither") << 0 << QString() << false
                             << QStringLiteral("Fonte: IBGE — Limite dos Biomas, escala 1:250.000. Sistema de "
                                               "referência: SIRGAS 2000.");
    // The law's clause follows a semicolon and has its own version and file, set in textoFonte.
    // The reference system is stated once, at the end, for both sources.
    QTest::newRow("with the law reading")
        << 0 << QStringLiteral("bioma.shp") << true
        << QStringLiteral("Fonte: IBGE — Limite dos Biomas, escala 1:250.000 — arquivo bioma.shp; IBGE — Área de "
                          "Aplicação da Lei nº 11.428/2006 (versão 2008) — arquivo lei.zip › lei_11428.shp. Sistema "
                          "de referência: SIRGAS 2000.");
}

void TstBiomaCruzar::textoFonte()
{
    QFETCH(int, ano);
    QFETCH(QString, arquivo);
    QFETCH(bool, comLei);
    QFETCH(QString, texto);
    Bioma::Leitura biomas;
    biomas.ano = ano;
    biomas.arquivo = arquivo;
    Bioma::Leitura lei;
    lei.ano = 2008;
    lei.arquivo = QStringLiteral("lei.zip › lei_11428.shp");
    // The null pointer, not an empty reading, is what asks for the text without the law.
    QCOMPARE(Bioma::textoFonte(biomas, comLei ? &lei : nullptr), texto);
}

void TstBiomaCruzar::textoBloco_data()
{
    QTest::addColumn<Bioma::Resultado>("resultado");
    QTest::addColumn<QString>("texto");
    Bioma::Resultado vazio;
    QTest::newRow("no rows") << vazio << QString();
    Bioma::Resultado um;
    um.linhas = {linha(QStringLiteral("Cerrado"), 1, 100)};
    QTest::newRow("one row, all covered") << um << QStringLiteral("Cerrado");
    // Percentage and uncovered area are changed together, as they would be for a half-covered
    // property. The lone row then shows its percentage, which the fully covered row above leaves
    // out.
    Bioma::Resultado meio = um;
    meio.linhas[0].percentual = 50;
    meio.semBioma = 0.5;
    QTest::newRow("one row and uncovered part") << meio << QStringLiteral("Cerrado (50,0%)");
    Bioma::Resultado dois;
    dois.linhas = {linha(QStringLiteral("Cerrado"), 7.25, 72.5), linha(QStringLiteral("Mata Atlântica"), 2.75, 27.5)};
    QTest::newRow("two rows") << dois << QStringLiteral("Cerrado (72,5%) / Mata Atlântica (27,5%)");
    // The block carries a fixed short note; the detailed damage message itself is not copied into
    // it.
    Bioma::Resultado danificado = um;
    danificado.danoBiomas = QStringLiteral("1 parte(s) com coordenadas inválidas ignorada(s)");
    QTest::newRow("one row of a damaged map")
        << danificado << QStringLiteral("Cerrado — arquivo do IBGE danificado, partes ignoradas");
    // Built from the two-row result, so the expected text must equal that of the undamaged case
    // word for word.
    Bioma::Resultado leiDanificada = dois;
    leiDanificada.danoLei = danificado.danoBiomas;
    QTest::newRow("a damaged law map is no word of the block")
        << leiDanificada << QStringLiteral("Cerrado (72,5%) / Mata Atlântica (27,5%)");
}

void TstBiomaCruzar::textoBloco()
{
    QFETCH(Bioma::Resultado, resultado);
    QFETCH(QString, texto);
    QCOMPARE(Bioma::textoBloco(resultado), texto);
}

void TstBiomaCruzar::cor_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("cor");
    QTest::newRow("Amazônia") << "AMAZÔNIA" << "#1b5e20";
    QTest::newRow("Mata Atlântica") << "Mata Atlântica" << "#4caf50";
    QTest::newRow("Cerrado") << "cerrado" << "#d4a62a";
    QTest::newRow("Caatinga") << "Caatinga" << "#c67842";
    QTest::newRow("Pantanal") << "PANTANAL" << "#29b6f6";
    QTest::newRow("Pampa") << "Pampa" << "#aed581";
    QTest::newRow("coastal-marine system") << "Sistema Costeiro-Marinho" << "#26a69a";
    QTest::newRow("marine") << "Marinho" << "#26a69a";
    // The match follows the function's own order of biomes, not the position in the name: Cerrado
    // is written first here, yet the Amazônia colour is expected.
    QTest::newRow("first match wins") << "Cerrado/Amazônia" << "#1b5e20";
}

void TstBiomaCruzar::cor()
{
    QFETCH(QString, nome);
    QFETCH(QString, cor);
    const QColor c = Bioma::corDoBioma(nome);
    QCOMPARE(c.name(), cor);
    // QColor::name() gives only red, green and blue, so the opacity needs a check of its own.
    QCOMPARE(c.alpha(), 255);
}

void TstBiomaCruzar::areaECaixa()
{
    const Anel q = quadrado(kE, kN, 100);
    // A repeated closing point adds an edge of zero length and must not change the area.
    Anel fechado = q;
    fechado.append(q.first());
    QCOMPARE(Bioma::areaPoligono(q), 10000.0);
    QCOMPARE(Bioma::areaPoligono(fechado), 10000.0);
    // Reversing the ring flips the sign of the shoelace sum, so this checks that the area comes
    // back positive for either direction.
    Anel horario = q;
    std::reverse(horario.begin(), horario.end());
    QCOMPARE(Bioma::areaPoligono(horario), 10000.0);
    // A 1 m² triangle far up the northings keeps its area.
    QCOMPARE(Bioma::areaPoligono({QPointF(kE, 1e7), QPointF(kE + 2, 1e7), QPointF(kE, 1e7 + 1)}), 1.0);
    // Fewer than three points enclose nothing and give zero.
    QCOMPARE(Bioma::areaPoligono({QPointF(0, 0), QPointF(1, 1)}), 0.0);
    QCOMPARE(Bioma::areaPoligono({}), 0.0);

    // The margin is added on both sides: 100 + 2 * 2000 = 4100 in each direction, starting 2000
    // below the lowest corner.
    QCOMPARE(Bioma::caixaDeInteresse(q, 2000), QRectF(kE - 2000, kN - 2000, 4100, 4100));
    // An empty perimeter gives a rectangle of zeros, not one grown by the margin around the
    // origin.
    const QRectF nada = Bioma::caixaDeInteresse({}, 2000);
    QCOMPARE(nada.x(), 0.0);
    QCOMPARE(nada.y(), 0.0);
    QCOMPARE(nada.width(), 0.0);
    QCOMPARE(nada.height(), 0.0);

    // Unknown names: a hue from the name exactly as written, the same in every run (Qt's
    // per-process hash seed must not reach it), never one of the biomes'.
    for (const auto& [nome, matiz] : {std::pair<QString, int>{QStringLiteral("Ecótono"), 218},
                                      {QStringLiteral("Ecotono"), 224},
                                      {QStringLiteral("Zona de Transição"), 188}}) {
        // The first two names differ only in an accent and still expect different hues. Saturation
        // and value are the same for all three names, so the hue alone tells them apart.
        const QColor c = Bioma::corDoBioma(nome);
        QCOMPARE(c.hsvHue(), matiz);
        QCOMPARE(c.hsvSaturation(), 140);
        QCOMPARE(c.value(), 190);
        QCOMPARE(c.alpha(), 255);
    }
}

void TstBiomaCruzar::converter()
{
    // A ring of a single point and a feature without rings are included on purpose: conversion
    // must keep both in place and drop nothing.
    QVector<Feicao> f{{QStringLiteral("Cerrado"), {quadrado(-50, -20, 1), {QPointF(-49, -19)}}},
                      {QStringLiteral("Pampa"), {}}};
    // x and y get different operations, so swapped axes or a step applied twice would show in the
    // result.
    Bioma::converter(f, [](const QPointF& p) { return QPointF(p.x() * 2, p.y() + 1); });
    QCOMPARE(f.size(), 2);
    QCOMPARE(f[0].nome, QStringLiteral("Cerrado"));
    QCOMPARE(f[0].aneis, (Aneis{{QPointF(-100, -19), QPointF(-98, -19), QPointF(-98, -18), QPointF(-100, -18)},
                                {QPointF(-98, -18)}}));
    QVERIFY(f[1].aneis.isEmpty());
}

// The rules of the rows on hand-made cases at UTM magnitudes.
void TstBiomaCruzar::casos_data()
{
    QTest::addColumn<Anel>("perimetro");
    QTest::addColumn<QVector<Feicao>>("biomas");
    QTest::addColumn<bool>("comLei");
    QTest::addColumn<Bioma::Resultado>("esperado");

    // The property of most rows: 100 m by 100 m, which is 1 ha. An area in hectares times 100 is
    // therefore its percentage.
    const Anel p = quadrado(kE, kN, 100);
    Bioma::Resultado r;
    r.areaImovel = 1;

    // Two points make no area, so a default result is expected although the biome covers both of
    // them.
    QTest::newRow("perimeter of two points") << Anel{QPointF(kE, kN), QPointF(kE + 1, kN)}
                                             << QVector<Feicao>{{"Cerrado", {quadrado(kE - 10, kN - 10, 200)}}} << false
                                             << Bioma::Resultado{};
    Bioma::Resultado todo = r;
    todo.linhas = {linha("Cerrado", 1, 100)};
    QTest::newRow("wholly inside") << p << QVector<Feicao>{{"Cerrado", {quadrado(kE - 10, kN - 10, 200)}}} << false
                                   << todo;
    // The biome starts 10 m outside the property and ends at its middle, so 50 m of the 100 m
    // width are covered and the rest is without biome.
    Bioma::Resultado metade = r;
    metade.linhas = {linha("Cerrado", 0.5, 50)};
    metade.semBioma = 0.5;
    QTest::newRow("half covered") << p
                                  << QVector<Feicao>{{"Cerrado", {retangulo(kE - 10, kN - 10, kE + 50, kN + 110)}}}
                                  << false << metade;
    // A hole as a second ring of the feature, or as a feature of the same name.
    Bioma::Resultado furado = r;
    furado.linhas = {linha("Cerrado", 0.75, 75)};
    furado.semBioma = 0.25;
    // The hole also sticks out of the property. Only its 50 m by 50 m corner inside counts, 2500
    // m² or 0.25 ha.
    const Anel buraco = retangulo(kE + 50, kN - 10, kE + 110, kN + 50);
    QTest::newRow("hole in the feature") << p
                                         << QVector<Feicao>{{"Cerrado", {quadrado(kE - 10, kN - 10, 200), buraco}}}
                                         << false << furado;
    // Features of one name combine by parity: a place inside two Cerrado rings is outside Cerrado
    // again, even when the rings come from separate features. The Pampa feature without rings in
    // between gives no row.
    QTest::newRow("hole as another feature")
        << p << QVector<Feicao>{{"Cerrado", {quadrado(kE - 10, kN - 10, 200)}}, {"Pampa", {}}, {"Cerrado", {buraco}}}
        << false << furado;
    // Names are compared exactly; rows sorted by area, equal areas in order of first appearance.
    Bioma::Resultado nomes = r;
    // The lower-case name has the larger area and moves from last to first. The two rows of 0.25
    // ha tie, and Cerrado stays ahead because it came first in the input.
    nomes.linhas = {linha("cerrado", 0.5, 50), linha("Cerrado", 0.25, 25), linha("Pampa", 0.25, 25)};
    QTest::newRow("names compared exactly")
        << p
        << QVector<Feicao>{{"Cerrado", {retangulo(kE, kN, kE + 25, kN + 100)}},
                           {"Pampa", {retangulo(kE + 25, kN, kE + 50, kN + 100)}},
                           {"cerrado", {retangulo(kE + 50, kN, kE + 100, kN + 100)}}}
        << false << nomes;
    // 0.6 m² gives no row and counts as without biome; overlapping biomes are both counted.
    Bioma::Resultado pequeno = r;
    // The small rectangle overlaps the property by 0.6 m by 1 m. As a hole it leaves Cerrado
    // 10,000 - 0.6 = 9999.4 m², and as Caatinga it falls below the row limit. The two percentages
    // add up to more than 100, since overlaps are not shared out.
    pequeno.linhas = {linha("Cerrado", 0.99994, 99.994), linha("Pampa", 0.5, 50)};
    QTest::newRow("below a square metre")
        << p
        << QVector<Feicao>{{"Caatinga", {retangulo(kE + 99.4, kN + 99, kE + 101, kN + 101)}},
                           {"Cerrado", {quadrado(kE - 10, kN - 10, 200),
                                        retangulo(kE + 99.4, kN + 99, kE + 101, kN + 101)}},
                           {"Pampa", {retangulo(kE - 10, kN - 10, kE + 50, kN + 110)}}}
        << false << pequeno;
    // A figure of eight crossing at (kE + 100, kN + 50): lobes of 5000 m² and 1250 m², the
    // first traced clockwise, so that the shoelace sum is 3750 m²; each lobe counts once.
    Bioma::Resultado oito;
    // The total is 5000 + 1250 = 6250 m². The biomes meet at the crossing point's easting, so each
    // takes one lobe: 0.5 / 0.625 is 80% and 0.125 / 0.625 is 20%.
    oito.areaImovel = 0.625;
    oito.linhas = {linha("Cerrado", 0.5, 80), linha("Pampa", 0.125, 20)};
    QTest::newRow("a figure-eight perimeter")
        << Anel{QPointF(kE, kN), QPointF(kE, kN + 100), QPointF(kE + 150, kN + 25), QPointF(kE + 150, kN + 75)}
        << QVector<Feicao>{{"Cerrado", {retangulo(kE - 10, kN - 10, kE + 100, kN + 110)}},
                           {"Pampa", {retangulo(kE + 100, kN - 10, kE + 200, kN + 110)}}}
        << false << oito;
    // An empty law list still counts as a law map that was consulted, so temLei is true while the
    // law area stays zero.
    Bioma::Resultado lei = todo;
    lei.temLei = true;
    QTest::newRow("law list empty") << p << QVector<Feicao>{{"Cerrado", {quadrado(kE - 10, kN - 10, 200)}}} << true
                                    << lei;
}

void TstBiomaCruzar::casos()
{
    QFETCH(Anel, perimetro);
    QFETCH(QVector<Feicao>, biomas);
    QFETCH(bool, comLei);
    QFETCH(Bioma::Resultado, esperado);
    // Passing the address of this empty list differs from passing null: the first sets temLei, the
    // second does not.
    const QVector<Feicao> nenhuma;
    const Bioma::Resultado r = Bioma::cruzar(perimetro, biomas, comLei ? &nenhuma : nullptr);
    // Checked before the loop, because the loop indexes both lists by the same i.
    QCOMPARE(r.linhas.size(), esperado.linhas.size());
    for (int i = 0; i < r.linhas.size(); ++i) {
        QCOMPARE(r.linhas[i].nome, esperado.linhas[i].nome);
        QVERIFY2(perto(r.linhas[i].hectares * 1e4, esperado.linhas[i].hectares * 1e4), qPrintable(r.linhas[i].nome));
        QVERIFY(std::abs(r.linhas[i].percentual - esperado.linhas[i].percentual) < 1e-6);
        QCOMPARE(r.linhas[i].cor, esperado.linhas[i].cor);
    }
    QVERIFY(perto(r.areaImovel * 1e4, esperado.areaImovel * 1e4));
    QVERIFY2(perto(r.semBioma * 1e4, esperado.semBioma * 1e4), qPrintable(QString::number(r.semBioma)));
    QCOMPARE(r.temLei, esperado.temLei);
    // Zero in every row of the table, because the law map is either not given or empty. Non-zero
    // law areas are checked in deslocado and contraGeos.
    QCOMPARE(r.leiHa, 0.0);
    QCOMPARE(r.leiPct, 0.0);
}

// The half-covered square as the window shows it, and the same case moved by (+3e6, +5e6).
void TstBiomaCruzar::deslocado()
{
    for (const QPointF d : {QPointF(0, 0), QPointF(3e6, 5e6)}) {
        const Anel p = quadrado(kE + d.x(), kN + d.y(), 100);
        const QVector<Feicao> biomas{
            {"Cerrado", {retangulo(kE + d.x() - 10, kN + d.y() - 10, kE + d.x() + 50, kN + d.y() + 110)}}};
        // The law area covers the eastern 75 m of the property and overlaps the biome in part. It
        // is measured against the property itself, giving 0.75 ha whatever the biome rows say.
        const QVector<Feicao> lei{{"Lei", {retangulo(kE + d.x() + 25, kN + d.y(), kE + d.x() + 100, kN + d.y() + 100)}}};
        const Bioma::Resultado r = Bioma::cruzar(p, biomas, &lei);
        QCOMPARE(r.linhas.size(), 1);
        // Compared as formatted text, so both positions must agree in every digit a user would
        // read.
        QCOMPARE(Bioma::numero(r.linhas[0].hectares, 4), QStringLiteral("0,5000"));
        QCOMPARE(Bioma::numero(r.semBioma, 4), QStringLiteral("0,5000"));
        QCOMPARE(Bioma::numero(r.linhas[0].percentual, 1), QStringLiteral("50,0"));
        QCOMPARE(Bioma::textoBloco(r), QStringLiteral("Cerrado (50,0%)"));
        QVERIFY(r.temLei);
        QCOMPARE(Bioma::numero(r.leiHa, 4), QStringLiteral("0,7500"));
        QCOMPARE(Bioma::numero(r.leiPct, 1), QStringLiteral("75,0"));
    }
}

// Seeded maps in degrees (two biomes sharing a noisy border, an enclave that is a hole of
// one and a feature of another, a same-name feature overlapping both, a multi-part record
// of small rings), written as shapefiles; our reading, clipping to the interest rectangle,
// conversion and crossing against OGR's intersection of the unclipped features.
void TstBiomaCruzar::contraGeos()
{
    constexpr int kCasos = 200;
    // A plain scale, not a real projection. The script uses the same factor and the same origin
    // point, so both sides convert degrees to metres by the same formula.
    constexpr double kMetrosPorGrau = 1e5;
    QTemporaryDir dir;
    QJsonArray casos;
    struct Caso {
        Anel perimetro;
        QPointF origem;  // the UTM point of (-50, -20)
        Bioma::Resultado r, longe;
    };
    std::vector<Caso> nossos;
    int comLimite = 0;
    for (int c = 0; c < kCasos; ++c) {
        // Each case has its own seed taken from its number, so a failing case can be repeated
        // without running those before it. Adding or moving a draw changes the later values of
        // that case.
        std::mt19937 rnd(2400u + unsigned(c));
        auto u = [&rnd](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rnd); };
        // Drawn evenly on a logarithmic scale, so that small properties come up as often as large
        // ones; an even draw over metres would give few below 600 m.
        const double raio = std::exp(u(std::log(60.0), std::log(6000.0)));  // 1 ha to 10,000 ha
        const QPointF origem(u(180000, 820000), u(6800000, 9300000));
        const QPointF centro(-50 + u(-0.5, 0.5), -20 + u(-0.5, 0.5));  // degrees
        const double rg = raio / kMetrosPorGrau;
        auto paraUtm = [origem](const QPointF& g) {
            return QPointF(origem.x() + (g.x() + 50) * kMetrosPorGrau, origem.y() + (g.y() + 20) * kMetrosPorGrau);
        };
        // Border: a noisy line across, sometimes through the property, sometimes beside it.
        const double bx = centro.x() + u(-1.5, 1.5) * rg;
        const double amp = u(0, 0.4) * rg;
        Anel borda;
        const int nb = int(u(3, 40));
        for (int i = 0; i <= nb; ++i)
            borda.append(QPointF(bx + u(-amp, amp), centro.y() - 0.3 + 0.6 * i / nb));
        // South-west corner, border from south to north, north-west corner. The eastern ring below
        // uses the same border vertices in reverse, so the two biomes meet without gap or overlap.
        Anel oeste{QPointF(centro.x() - 0.3, centro.y() - 0.3)};
        oeste += borda;
        oeste.append(QPointF(centro.x() - 0.3, centro.y() + 0.3));
        Anel leste(borda.rbegin(), borda.rend());
        leste.prepend(QPointF(centro.x() + 0.3, centro.y() + 0.3));
        leste.append(QPointF(centro.x() + 0.3, centro.y() - 0.3));

        ShpFixture::Mapa mapa;
        const double rh = u(0.1, 0.6) * rg;
        // The border never goes west of bx - amp. The enclave's centre is 1.05 radii west of that,
        // which leaves at least 0.05 radii between them and keeps the enclave inside the western
        // biome.
        const Anel enclave = estrela(rnd, bx - amp - 1.05 * rh, centro.y() + u(-1, 1) * rg, rh, int(u(3, 16)), 0.5);
        if (u(0, 1) < 0.6)
            mapa.registros.append({QStringLiteral("Cerrado"), {orientado(oeste, true), orientado(enclave, false)}});
        else
            mapa.registros.append({QStringLiteral("Cerrado"), {orientado(oeste, true)}});
        mapa.registros.append({QStringLiteral("Mata Atlântica"), {orientado(leste, true)}});
        // Drawn independently of the hole above, so the enclave may be a filled hole, an empty
        // hole, an overlap of two biomes, or missing altogether.
        if (u(0, 1) < 0.5)
            mapa.registros.append({QStringLiteral("Pantanal"), {orientado(enclave, true)}});
        // A second feature of an existing name: where it overlaps the eastern ring the two cancel
        // by parity, and where it lies over Cerrado it counts for both biomes.
        if (u(0, 1) < 0.4)
            mapa.registros.append({QStringLiteral("Mata Atlântica"),
                                   {orientado(estrela(rnd, centro.x() + u(-1, 1) * rg, centro.y() + u(-1, 1) * rg,
                                                      u(0.2, 1.2) * rg, int(u(3, 20)), 0.6),
                                              true)}});
        if (u(0, 1) < 0.6) {
            ShpFixture::Registro caatinga{QStringLiteral("Caatinga"), {}};
            const double rc = u(0.1, 0.5) * rg;
            const int partes = int(u(1, 4));
            const double y = centro.y() + u(-1, 1) * rg;
            double x = centro.x() + u(-1.5, 0) * rg;
            // The centres are 2.2 radii apart and no ring exceeds one radius, so the parts of the
            // record never touch.
            for (int k = 0; k < partes; ++k, x += 2.2 * rc)
                caatinga.partes.append(orientado(estrela(rnd, x, y, rc, int(u(3, 12)), 0.7), true));
            mapa.registros.append(caatinga);
        }
        const QString base = dir.filePath(QStringLiteral("caso%1").arg(c));
        // The files on disk are for the script; our side reads the same map from memory through
        // shp() and dbf().
        QVERIFY(mapa.gravar(base));

        Caso k;
        k.origem = origem;
        Anel perimetroGraus = estrela(rnd, centro.x(), centro.y(), rg, int(u(3, 40)), u(0, 0.7));
        for (const QPointF& g : perimetroGraus)
            k.perimetro.append(paraUtm(g));
        // The window's interest box, taken back to degrees: the map rings reach well beyond it.
        const QRectF caixa = Bioma::caixaDeInteresse(k.perimetro, 2000);
        // The inverse of paraUtm. QRectF calls the smallest y its top, so top() is the southern
        // edge here and the height runs north.
        const QRectF graus(QPointF((caixa.left() - origem.x()) / kMetrosPorGrau - 50,
                                   (caixa.top() - origem.y()) / kMetrosPorGrau - 20),
                           QSizeF(caixa.width() / kMetrosPorGrau, caixa.height() / kMetrosPorGrau));
        Bioma::Leitura leitura = Bioma::lerBytes(mapa.shp(), mapa.dbf(), graus);
        QVERIFY(leitura.mensagemErro.isEmpty());
        Bioma::converter(leitura.feicoes, paraUtm);
        // The law map is made of the Mata Atlântica features, so the script's area for that biome
        // also serves as the expected law area.
        QVector<Feicao> lei;
        for (const Feicao& f : leitura.feicoes)
            if (f.nome == QStringLiteral("Mata Atlântica"))
                lei.append(f);
        k.r = Bioma::cruzar(k.perimetro, leitura.feicoes, &lei);
        if (k.r.linhas.size() > 1)
            ++comLimite;
        // Everything moved by (+3e6, +5e6).
        const QPointF d(3e6, 5e6);
        Anel longe;
        for (const QPointF& p : k.perimetro)
            longe.append(p + d);
        // converter changes its argument in place, so copies are moved. They are taken after
        // clipping and conversion, so both runs cross the same shapes and differ only in position.
        QVector<Feicao> fLonge = leitura.feicoes, lLonge = lei;
        Bioma::converter(fLonge, [d](const QPointF& p) { return p + d; });
        Bioma::converter(lLonge, [d](const QPointF& p) { return p + d; });
        k.longe = Bioma::cruzar(longe, fLonge, &lLonge);

        QJsonArray perimetro;
        for (const QPointF& p : k.perimetro)
            perimetro.append(QJsonArray{p.x(), p.y()});
        casos.append(QJsonObject{{"shp", base + QStringLiteral(".shp")},
                                 {"origem", QJsonArray{origem.x(), origem.y()}},
                                 {"perimetro", perimetro}});
        nossos.push_back(k);
    }
    // Guards the test itself: more than 50 of the 200 cases must give at least two rows, or the
    // comparison would say little about borders.
    QVERIFY2(comLimite > kCasos / 4, "too few cases straddle a border");

    // For each case the script converts the unclipped features to metres, joins features of one
    // name with SymDifference, which is the same parity rule as ours, and intersects each group
    // with the perimeter. The output keeps the order of the cases, and its areas are in square
    // metres.
    const char* const oraculo = R"PY(
import json, sys
from osgeo import ogr
ogr.UseExceptions()
casos = json.load(open(sys.argv[1]))
K = 1e5
def utm(g, o):
    for i in range(g.GetGeometryCount()):
        utm(g.GetGeometryRef(i), o)
    for i in range(g.GetPointCount()):
        x, y = g.GetPoint_2D(i)
        g.SetPoint_2D(i, o[0] + (x + 50) * K, o[1] + (y + 20) * K)
saida = []
for c in casos:
    anel = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in c['perimetro'] + [c['perimetro'][0]]:
        anel.AddPoint_2D(x, y)
    p = ogr.Geometry(ogr.wkbPolygon); p.AddGeometry(anel)
    grupos = {}
    ordem = []
    ds = ogr.Open(c['shp'])
    for ft in ds.GetLayer(0):
        g = ft.GetGeometryRef().Clone()
        utm(g, c['origem'])
        nome = ft.GetField('NOM_BIOMA')
        if nome not in grupos:
            ordem.append(nome); grupos[nome] = g
        else:
            grupos[nome] = grupos[nome].SymDifference(g)
    saida.append({'area': p.GetArea(),
                  'biomas': [[n, p.Intersection(grupos[n]).GetArea()] for n in ordem]})
print(json.dumps(saida))
)PY";
    const QString entrada = dir.filePath(QStringLiteral("casos.json"));
    QFile f(entrada);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(casos).toJson(QJsonDocument::Compact));
    // Closing flushes the buffered data before the script opens the file.
    f.close();
    const auto run = TestTools::runPython(QString::fromUtf8(oraculo), {entrada});
    QVERIFY2(run.ok(), run.err.constData());
    const QJsonArray ogr = QJsonDocument::fromJson(run.out).array();
    // Results are matched to cases by index alone, so the counts must agree first.
    QCOMPARE(ogr.size(), kCasos);

    for (int c = 0; c < kCasos; ++c) {
        const Caso& k = nossos[size_t(c)];
        const QJsonObject o = ogr[c].toObject();
        const double area = o.value(QLatin1String("area")).toDouble();
        const QString onde = QStringLiteral("case %1").arg(c);
        QVERIFY2(perto(k.r.areaImovel * 1e4, area), qPrintable(onde));
        double coberto = 0;
        int linhas = 0;
        // Once set it stays set for the rest of the case, because one doubtful row also makes the
        // row count and the uncovered area doubtful.
        bool limiar = false;
        for (const QJsonValue& v : o.value(QLatin1String("biomas")).toArray()) {
            const QString nome = v.toArray()[0].toString();
            const double esperado = v.toArray()[1].toDouble();
            // A biome of just about 1 m² may fall either side of the row threshold.
            limiar = limiar || std::abs(esperado - 1.0) < 0.01;
            auto linha = std::find_if(k.r.linhas.begin(), k.r.linhas.end(),
                                      [&](const Bioma::Linha& l) { return l.nome == nome; });
            // A biome below 1 m² must have no row, unless its area is too close to the limit to
            // tell. Either way it is left out of the covered sum.
            if (esperado < 1.0) {
                QVERIFY2(limiar || linha == k.r.linhas.end(), qPrintable(onde + QLatin1Char(' ') + nome));
                continue;
            }
            ++linhas;
            coberto += esperado;
            QVERIFY2(linha != k.r.linhas.end(), qPrintable(onde + QLatin1Char(' ') + nome));
            QVERIFY2(perto(linha->hectares * 1e4, esperado),
                     qPrintable(QStringLiteral("%1 %2: %3 against %4").arg(onde, nome).arg(linha->hectares * 1e4, 0, 'f', 6)
                                    .arg(esperado, 0, 'f', 6)));
            // The percentage is of the whole property, not of its covered part, hence the division
            // by the script's perimeter area.
            QVERIFY(std::abs(linha->percentual - 100 * esperado / area) < 1e-4);
            if (nome == QStringLiteral("Mata Atlântica"))
                QVERIFY(perto(k.r.leiHa * 1e4, esperado));
        }
        // Equal counts also rule out extra rows, which the loop over the script's biomes would not
        // notice.
        if (!limiar) {
            QCOMPARE(k.r.linhas.size(), linhas);
            // Overlapping biomes can make this negative, and slivers can leave less than 1 m².
            // Both are expected as zero.
            const double resto = area - coberto;
            QVERIFY2(perto(k.r.semBioma * 1e4, resto >= 1 ? resto : 0), qPrintable(onde));
        }
        for (int i = 1; i < k.r.linhas.size(); ++i)
            QVERIFY(k.r.linhas[i - 1].hectares >= k.r.linhas[i].hectares);
        // Moved by millions of metres: the same rows, the same areas.
        QCOMPARE(k.longe.linhas.size(), k.r.linhas.size());
        // Compared by index, so the order of the rows must survive the move as well as their
        // areas.
        for (int i = 0; i < k.r.linhas.size(); ++i) {
            QCOMPARE(k.longe.linhas[i].nome, k.r.linhas[i].nome);
            QVERIFY(perto(k.longe.linhas[i].hectares * 1e4, k.r.linhas[i].hectares * 1e4));
        }
        QVERIFY(perto(k.longe.leiHa * 1e4, k.r.leiHa * 1e4));
        QVERIFY(perto(k.longe.areaImovel * 1e4, k.r.areaImovel * 1e4));
    }
}

// Runs with a core application only: QColor, QPointF and QRectF work without a window system, so
// no display is needed.
QTEST_GUILESS_MAIN(TstBiomaCruzar)
#include "tst_biomacruzar.moc"
