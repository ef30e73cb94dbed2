// The consolidated-area engine at UTM magnitudes: pieces, holes and islands against exact
// figures of rectangles, strips of lines cutting the perimeter, the minimum area, the cleaning
// of what the booleans hand back, the closed-polyline rule and the piece under a point.
#include "consolidated/Consolidada.h"
#include "formats/Geometria.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using Consolidada::Linha;
using Consolidada::Pedaco;
using Consolidada::Ring;
using Rings = QVector<Ring>;
using Linhas = QVector<Linha>;

Q_DECLARE_METATYPE(Rings)
Q_DECLARE_METATYPE(Linhas)

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

Ring pts(std::initializer_list<QPointF> local)
{
    Ring r;
    for (const QPointF& p : local)
        r << QPointF(E0 + p.x(), N0 + p.y());
    return r;
}

Ring rect(double x, double y, double w, double h)
{
    return pts({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}});
}

Linha linha(std::initializer_list<QPointF> local, double largura)
{
    return Linha{pts(local), largura};
}

// A frame of four bars of width 10 around the square [x, x + s]: united, it takes away the
// frame and leaves the square inside it as an island.
Rings frame(double x, double s)
{
    return {rect(x - 10, x - 10, s + 20, 10), rect(x - 10, x + s, s + 20, 10), rect(x - 10, x - 10, 10, s + 20),
            rect(x + s, x - 10, 10, s + 20)};
}


}  // namespace

class TestConsolidada : public QObject {
    Q_OBJECT

private slots:
    void calcular_data()
    {
        QTest::addColumn<Rings>("perimetro");
        QTest::addColumn<Rings>("tirar");
        QTest::addColumn<Linhas>("linhas");
        QTest::addColumn<double>("minimo");
        QTest::addColumn<QVector<double>>("areas");  // largest first
        QTest::addColumn<QVector<int>>("buracos");  // holes of each piece, same order

        const Rings square{rect(0, 0, 100, 100)};
        QTest::newRow("no perimeter") << Rings{} << Rings{rect(0, 0, 10, 10)} << Linhas{} << 0.0 << QVector<double>{}
                                      << QVector<int>{};
        QTest::newRow("only empty perimeter rings")
            << Rings{Ring{}, Ring{}} << Rings{} << Linhas{} << 0.0 << QVector<double>{} << QVector<int>{};
        QTest::newRow("nothing to take away: touching perimeter rings merge")
            << Rings{rect(0, 0, 100, 100), rect(100, 0, 50, 100), rect(20, 20, 10, 10)} << Rings{} << Linhas{} << 0.0
            << QVector<double>{15000} << QVector<int>{0};
        QTest::newRow("a ring inside: one piece with one hole")
            << square << Rings{rect(40, 30, 20, 50)} << Linhas{} << 0.0 << QVector<double>{9000} << QVector<int>{1};
        QTest::newRow("a line across it cuts two pieces")
            << square << Rings{} << Linhas{linha({{50, -20}, {50, 120}}, 10)} << 0.0 << QVector<double>{4500, 4500}
            << QVector<int>{0, 0};
        // The strip is flat-ended 5 m on each side: it ends at the line's end, not 5 m beyond.
        QTest::newRow("a line ending inside takes a flat-ended strip")
            << square << Rings{} << Linhas{linha({{50, -20}, {50, 60}}, 10)} << 0.0 << QVector<double>{10000 - 600}
            << QVector<int>{0};
        QTest::newRow("rings and lines of several widths together")
            << square << Rings{rect(10, 10, 10, 10)}
            << Linhas{linha({{-10, 50}, {110, 50}}, 4), linha({{70, -10}, {70, 110}}, 2)} << 0.0
            << QVector<double>{69 * 48 - 100, 69 * 48, 29 * 48, 29 * 48} << QVector<int>{1, 0, 0, 0};
        QTest::newRow("an island inside a hole is a piece of its own")
            << square << frame(30, 40) << Linhas{} << 0.0 << QVector<double>{10000 - 60 * 60, 40 * 40}
            << QVector<int>{1, 0};
        QTest::newRow("width 0, negative or of one point widens nothing")
            << square << Rings{}
            << Linhas{linha({{50, -20}, {50, 120}}, 0), linha({{20, -20}, {20, 120}}, -3),
                      linha({{80, 50}}, 10)}
            << 0.0 << QVector<double>{10000} << QVector<int>{0};
        const Rings withSmall{rect(0, 0, 100, 100), rect(200, 0, 9.99, 10)};
        QTest::newRow("minimum 100 drops 99.9 m²")
            << withSmall << Rings{} << Linhas{} << 100.0 << QVector<double>{10000} << QVector<int>{0};
        QTest::newRow("minimum 99.8 keeps 99.9 m²")
            << withSmall << Rings{} << Linhas{} << 99.8 << QVector<double>{10000, 99.9} << QVector<int>{0, 0};
        QTest::newRow("minimum negative keeps 99.9 m²")
            << withSmall << Rings{} << Linhas{} << -5.0 << QVector<double>{10000, 99.9} << QVector<int>{0, 0};
        QTest::newRow("everything taken away")
            << square << Rings{rect(-1, -1, 102, 102)} << Linhas{} << 0.0 << QVector<double>{} << QVector<int>{};
        QTest::newRow("pieces sorted largest first")
            << Rings{rect(0, 0, 10, 10), rect(100, 0, 30, 30), rect(200, 0, 20, 20)} << Rings{} << Linhas{} << 0.0
            << QVector<double>{900, 400, 100} << QVector<int>{0, 0, 0};
    }

    void calcular()
    {
        QFETCH(Rings, perimetro);
        QFETCH(Rings, tirar);
        QFETCH(Linhas, linhas);
        QFETCH(double, minimo);
        QFETCH(QVector<double>, areas);
        QFETCH(QVector<int>, buracos);
        QString erro;
        const QVector<Pedaco> out = Consolidada::calcular(perimetro, tirar, linhas, minimo, &erro);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QCOMPARE(out.size(), areas.size());
        // Equal areas come in no fixed order: compare area and hole count as a multiset.
        QVector<QPair<double, int>> got, want;
        for (int i = 0; i < out.size(); ++i) {
            const Pedaco& p = out[i];
            if (i > 0)
                QVERIFY(out[i - 1].area >= p.area);
            double net = 0;
            for (int k = 0; k < p.aneis.size(); ++k) {
                const Ring& r = p.aneis[k];
                QVERIFY(r.size() >= 4);
                QCOMPARE(r.first(), r.last());
                net += k == 0 ? Geometria::area(r) : -Geometria::area(r);
            }
            QVERIFY2(std::abs(net - p.area) <= 1e-6 * p.area, qPrintable(QString::number(p.area, 'f', 6)));
            got << qMakePair(std::round(p.area * 1e6) / 1e6, int(p.aneis.size()) - 1);
            want << qMakePair(areas[i], buracos[i]);
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (int i = 0; i < got.size(); ++i) {
            QVERIFY2(std::abs(got[i].first - want[i].first) <= 1e-6 * want[i].first,
                     qPrintable(QStringLiteral("%1 against %2").arg(got[i].first, 0, 'f', 6).arg(want[i].first)));
            QCOMPARE(got[i].second, want[i].second);
        }
    }

    // Where the cut edges of a strip lie: half the width from the line.
    void stripEdges()
    {
        const QVector<Pedaco> out =
            Consolidada::calcular({rect(0, 0, 100, 100)}, {}, {linha({{50, -20}, {50, 120}}, 10)}, 0);
        QCOMPARE(out.size(), 2);
        QVector<double> xs;
        for (const Pedaco& p : out) {
            QVector<double> mine;
            for (const QPointF& q : p.aneis[0])
                mine << q.x() - E0;
            std::sort(mine.begin(), mine.end());
            xs << mine.first() << mine.last();
        }
        std::sort(xs.begin(), xs.end());
        QCOMPARE(xs, (QVector<double>{0, 45, 55, 100}));
    }

    // What the booleans hand back is cleaned: near repeats, near collinear points. The area is
    // the outline's as drawn, less what the points taken off a side cut off.
    void limpeza_data()
    {
        QTest::addColumn<Ring>("anel");
        QTest::addColumn<int>("pontos");  // of the output ring, the closing point included
        QTest::addColumn<double>("area");
        QTest::newRow("a square") << rect(0, 0, 100, 100) << 5 << 10000.0;
        QTest::newRow("a point 0.004 after a corner") << pts({{0, 0}, {100, 0}, {100.003, 0.003}, {100, 100}, {0, 100}})
                                                      << 5 << 10000.0;
        QTest::newRow("a point 0.001 off a side") << pts({{0, 0}, {50, 0.001}, {100, 0}, {100, 100}, {0, 100}}) << 5
                                                  << 10000.0;
        QTest::newRow("a point 0.003 off a side stays")
            << pts({{0, 0}, {50, -0.003}, {100, 0}, {100, 100}, {0, 100}}) << 6 << 10000.15;
        QTest::newRow("a triangle stays a triangle") << pts({{0, 0}, {100, 0}, {0, 100}}) << 4 << 5000.0;
        // An overlay's node on a side 4 mm short of a corner: the node goes, not the corner, which
        // would cut 0.2 m² off along the next side.
        QTest::newRow("a point on a side 0.004 before a corner")
            << pts({{0, 0}, {99.996, 0}, {100, 0}, {100, 100}, {0, 100}}) << 5 << 10000.0;
        QTest::newRow("the ring starting 0.004 before a corner")
            << pts({{99.996, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}) << 5 << 10000.0;
        // A side digitised every 1.5 m, each point within a hair of the chord: thinned pass
        // after pass, the point moving into a removed one's place waiting for the next pass.
        Ring dense = pts({{0, 0}});
        for (int i = 1; i < 200; ++i)
            dense << QPointF(E0 + 1.5 * i, N0 + 0.0001 * (i % 2));
        dense << QPointF(E0 + 300, N0) << QPointF(E0 + 300, N0 + 100) << QPointF(E0, N0 + 100);
        QTest::newRow("a densely digitised side") << dense << 5 << 30000.0;
    }

    void limpeza()
    {
        QFETCH(Ring, anel);
        QFETCH(int, pontos);
        QFETCH(double, area);
        const QVector<Pedaco> out = Consolidada::calcular({anel}, {}, {}, 0);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].aneis.size(), 1);
        QCOMPARE(out[0].aneis[0].size(), pontos);
        QCOMPARE(out[0].aneis[0].first(), out[0].aneis[0].last());
        QVERIFY2(std::abs(out[0].area - area) <= 1e-9 * area,
                 qPrintable(QStringLiteral("%1 m² against %2 m²").arg(out[0].area, 0, 'f', 6).arg(area, 0, 'f', 6)));
    }

    // A failure of the geometry is told, not passed off as nothing consolidated.
    void falha()
    {
        const double big = 1e308;
        const Ring enorme{{-big, -big}, {big, -big}, {big, big}, {-big, big}, {-big, -big}};
        QString erro = QStringLiteral("antes");
        QVERIFY(Consolidada::calcular({rect(0, 0, 10, 10)}, {rect(2, 2, 1, 1)}, {}, 0, &erro).size() == 1);
        QCOMPARE(erro, QStringLiteral("antes"));
        QVERIFY(Consolidada::calcular({enorme}, {rect(0, 0, 1, 1)}, {}, 0, &erro).isEmpty());
        QVERIFY2(erro.startsWith(QStringLiteral("Não foi possível calcular a geometria")), qPrintable(erro));
    }

    // The origin of the sums is the first point that can be measured: a damaged first vertex of
    // the perimeter must not empty the whole result.
    void origemDanificada_data()
    {
        QTest::addColumn<QPointF>("primeiro");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("NaN") << QPointF(std::numeric_limits<double>::quiet_NaN(), N0);
        QTest::newRow("infinite") << QPointF(inf, -inf);
    }

    void origemDanificada()
    {
        QFETCH(QPointF, primeiro);
        const Ring perimetro = Ring{primeiro} + rect(0, 0, 100, 100);
        QString erro;
        const QVector<Pedaco> out = Consolidada::calcular({Ring{}, perimetro}, {rect(10, 10, 10, 10)}, {}, 0, &erro);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0].aneis.size(), 2);
        QVERIFY(std::abs(out[0].area - 9900) < 1e-6);
        for (const Ring& anel : out[0].aneis)
            for (const QPointF& p : anel)
                QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    }

    void fechado_data()
    {
        QTest::addColumn<Ring>("pontos");
        QTest::addColumn<bool>("fechado");
        QTest::newRow("closed triangle of 4 points") << pts({{0, 0}, {10, 0}, {0, 10}, {0, 0}}) << true;
        QTest::newRow("3 points") << pts({{0, 0}, {10, 0}, {0, 0}}) << false;
        QTest::newRow("ends 0.011 apart") << pts({{0, 0}, {10, 0}, {0, 10}, {0.011, 0}}) << false;
        QTest::newRow("ends 0.009 apart") << pts({{0, 0}, {10, 0}, {0, 10}, {0, 0.009}}) << true;
        QTest::newRow("an open line") << pts({{0, 0}, {10, 0}, {20, 5}, {30, 0}}) << false;
        QTest::newRow("nothing") << Ring{} << false;
    }

    void fechado()
    {
        QFETCH(Ring, pontos);
        QFETCH(bool, fechado);
        QCOMPARE(Consolidada::fechado(pontos), fechado);
    }

    void pedacoNoPonto_data()
    {
        QTest::addColumn<QPointF>("ponto");
        QTest::addColumn<double>("area");  // of the piece found; 0: none
        QTest::newRow("in the outer piece") << QPointF(5, 5) << 10000.0 - 3600;
        QTest::newRow("in the island") << QPointF(50, 50) << 1600.0;
        QTest::newRow("in the hole, on the frame") << QPointF(25, 50) << 0.0;
        QTest::newRow("outside the perimeter") << QPointF(150, 50) << 0.0;
    }

    void pedacoNoPonto()
    {
        QFETCH(QPointF, ponto);
        QFETCH(double, area);
        const QVector<Pedaco> pedacos = Consolidada::calcular({rect(0, 0, 100, 100)}, frame(30, 40), {}, 0);
        QCOMPARE(pedacos.size(), 2);
        const int i = Consolidada::pedacoNoPonto(pedacos, QPointF(E0, N0) + ponto);
        if (area == 0) {
            QCOMPARE(i, -1);
        } else {
            QVERIFY(i >= 0);
            QVERIFY(std::abs(pedacos[i].area - area) < 1e-6);
        }
        // A piece without rings is passed over.
        QCOMPARE(Consolidada::pedacoNoPonto(QVector<Pedaco>{Pedaco{}} + pedacos, QPointF(E0, N0) + ponto),
                 i < 0 ? -1 : i + 1);
    }
};

QTEST_APPLESS_MAIN(TestConsolidada)
#include "tst_consolidada.moc"
