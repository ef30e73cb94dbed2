// The drawing readers: what they hand the land-use engine and the exact order
// of their calls on the host drawing.
#include "standin/DrawingBuilder.h"
#include "standin/StandinHost.h"
#include "module/VerdantiInterno.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace Standin;

namespace {

// Map-sized coordinates with four decimals, so that a reader which rounded or shifted them would
// not give the same points back.
const double E0 = 498765.4321;
const double N0 = 7398765.4321;

// A closed ring: the first corner is repeated at the end, so a rectangle counts five points, as in
// "Perímetro:5".
ZavriRing rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
}

// A drawing as the stand-in reads it from a file: the only way to get what
// a host may still hand over, such as one layer name listed twice.
std::unique_ptr<Desenho> fromFile(const QJsonArray& layers, const QJsonArray& entities)
{
    auto d = std::make_unique<Desenho>();
    const bool ok = d->fromJson(QJsonObject{{"format", "zavrida-standin-drawing"},
                                            {"version", 1},
                                            {"layers", layers},
                                            {"entities", entities}});
    Q_ASSERT(ok);
    return d;
}

// Writes each point as an [x, y] pair, the form fromFile() passes on for an entity's "points".
QJsonArray points(const ZavriRing& r)
{
    QJsonArray a;
    for (const QPointF& p : r)
        a.append(QJsonArray{p.x(), p.y()});
    return a;
}

// Shortens a polyline to its layer and point count, for example "APP:3", so a failed comparison
// shows at a glance which entry is out of place.
QString polylineText(const UsageTable::Polyline& p)
{
    return QString("%1:%2").arg(p.layer).arg(p.points.size());
}

}  // namespace

class TestReaders : public QObject {
    Q_OBJECT
private slots:
    void nullDrawing();
    void config_data();
    void config();
    void input_data();
    void input();
    void pointsAsGiven();
};

// Without a drawing the configuration is the default one and the input is empty, so callers get
// usable values and need no null check first.
void TestReaders::nullDrawing()
{
    // Comparing the JSON forms covers every field that toJson() writes, not just a chosen few.
    QCOMPARE(verdantiConfigDoDesenho(nullptr).toJson(), LandTable::Config().toJson());
    const UsageTable::Input in = verdantiEntradaDoDesenho(nullptr);
    QVERIFY(in.polylines.isEmpty());
    QVERIFY(in.layers.isEmpty());
    QVERIFY(in.layersOn.isEmpty());
}

void TestReaders::config_data()
{
    QTest::addColumn<QJsonObject>("stored");  // under "gerarTabela"; empty: no such key
    QTest::addColumn<QString>("otherKey");    // data of another command in the same store
    QTest::addColumn<QJsonObject>("expected");

    // The defaults are taken from the code at run time, so a changed default does not break these
    // rows.
    const QJsonObject defaults = LandTable::Config().toJson();
    QTest::newRow("no stored key") << QJsonObject() << QString() << defaults;
    QTest::newRow("only another command's data") << QJsonObject() << "verdantiBioma" << defaults;

    QJsonObject partial{{"title", "QUADRO DA FAZENDA BOA VISTA"}, {"rlPercent", 35.0}, {"perimeterLayer", "Limite"}};
    // Starts from the defaults and replaces the three stored keys only. With 35.0 stored,
    // rlPercent must be 35.0, while a key absent from the store, such as realHa, keeps its
    // default.
    QJsonObject expected = defaults;
    expected["title"] = "QUADRO DA FAZENDA BOA VISTA";
    expected["rlPercent"] = 35.0;
    expected["perimeterLayer"] = "Limite";
    QTest::newRow("some keys: the rest keep their defaults") << partial << QString() << expected;

    // Every key is present here, three of them changed, so what comes back must equal what was
    // stored.
    QJsonObject full = defaults;
    full["realHa"] = 812.3456;
    full["appLayers"] = QJsonArray{"APP Rio", "APP Nascente"};
    full["includeRl"] = false;
    QTest::newRow("a full configuration") << full << QString() << full;
}

void TestReaders::config()
{
    QFETCH(QJsonObject, stored);
    QFETCH(QString, otherKey);
    QFETCH(QJsonObject, expected);
    DrawingBuilder b;
    b.rect("Perimetro", E0, N0, 1000, 1000);
    if (!stored.isEmpty())
        b.json("gerarTabela", stored);
    // A decoy: a "gerarTabela" object nested under another command's key, with a wrong title. The
    // reader must look at the top-level key alone, so this row still expects the defaults.
    if (!otherKey.isEmpty())
        b.json(otherKey, QJsonObject{{"gerarTabela", QJsonObject{{"title", "errado"}}}});
    Host host;
    Desenho* d = host.openDrawing(b.build());
    const LandTable::Config c = verdantiConfigDoDesenho(d);
    QCOMPARE(c.toJson(), expected);
    // One read of the store and nothing else: the reader changes nothing.
    QCOMPARE(host.log().texts(), QStringList({"jsonData(gerarTabela)"}));
}

void TestReaders::input_data()
{
    QTest::addColumn<QJsonArray>("layers");
    QTest::addColumn<QJsonArray>("entities");
    QTest::addColumn<QStringList>("expLayers");
    QTest::addColumn<QStringList>("expOn");
    QTest::addColumn<QStringList>("expPolylines");  // "layer:point count", index order

    const QJsonObject perim{{"name", "Perímetro"}, {"on", true}};
    // A layer that is off still belongs in the list of layers; it is missing from the list of
    // those that are on.
    const QJsonObject mata{{"name", "Mata Nativa"}, {"on", false}};
    const QJsonObject app{{"name", "APP"}, {"on", true}};
    const QJsonObject closed{{"layer", "Perímetro"}, {"points", points(rect(E0, N0, 1200, 900))}};
    const QJsonObject onOff{{"layer", "Mata Nativa"}, {"points", points(rect(E0 + 10, N0 + 10, 100, 80))}};
    const QJsonObject open{{"layer", "APP"}, {"points", points({{E0, N0}, {E0 + 300, N0 + 5}, {E0 + 600, N0}})}};
    // Polylines with no points, two points or an open end go through as well: the reader leaves it
    // to its caller to judge them.
    const QJsonObject empty{{"layer", "APP"}, {"points", QJsonArray()}};
    const QJsonObject two{{"layer", "Perímetro"}, {"points", points({{E0, N0}, {E0 + 1, N0}})}};

    QTest::newRow("everything goes in, in index order")
        << QJsonArray{perim, mata, app} << QJsonArray{closed, onOff, open, empty, two}
        << QStringList{"Perímetro", "Mata Nativa", "APP"} << QStringList{"Perímetro", "APP"}
        << QStringList{"Perímetro:5", "Mata Nativa:5", "APP:3", "APP:0", "Perímetro:2"};
    // A repeated name is neither merged nor looked up once: "Perímetro" appears twice in both
    // lists and is tested twice on the host.
    QTest::newRow("a layer listed twice is read twice")
        << QJsonArray{perim, app, perim, mata} << QJsonArray{closed}
        << QStringList{"Perímetro", "APP", "Perímetro", "Mata Nativa"} << QStringList{"Perímetro", "APP", "Perímetro"}
        << QStringList{"Perímetro:5"};
    QTest::newRow("no objects: still every layer") << QJsonArray{mata, app} << QJsonArray()
                                                   << QStringList{"Mata Nativa", "APP"} << QStringList{"APP"}
                                                   << QStringList();
    QTest::newRow("no layers, no objects") << QJsonArray() << QJsonArray() << QStringList() << QStringList()
                                           << QStringList();
}

void TestReaders::input()
{
    QFETCH(QJsonArray, layers);
    QFETCH(QJsonArray, entities);
    QFETCH(QStringList, expLayers);
    QFETCH(QStringList, expOn);
    QFETCH(QStringList, expPolylines);
    Host host;
    Desenho* d = host.openDrawing(fromFile(layers, entities));
    const UsageTable::Input in = verdantiEntradaDoDesenho(d);
    QCOMPARE(in.layers, expLayers);
    QCOMPARE(in.layersOn, expOn);
    QStringList got;
    for (const UsageTable::Polyline& p : in.polylines)
        got << polylineText(p);
    // The list is compared in order, so an entry's place here is its index in the drawing.
    QCOMPARE(got, expPolylines);

    // The order of the host calls: the names, one test per listed name, then
    // per index the count, the points and the layer, and a last count.
    QStringList calls{"layerNames"};
    for (const QString& name : expLayers)
        calls << QString("isLayerOn(%1)").arg(name);
    // The count is asked again before each index, so it is not read once and kept.
    for (int i = 0; i < expPolylines.size(); ++i)
        calls << "entityCount" << QString("entityPoints(%1)").arg(i) << QString("entityLayer(%1)").arg(i);
    calls << "entityCount";
    QCOMPARE(host.log().texts(), calls);
}

void TestReaders::pointsAsGiven()
{
    // Near-closed and unclosed rings, exactly as the host gives them: the
    // reader neither closes, cleans nor converts.
    const ZavriRing nearlyClosed{{E0, N0}, {E0 + 500.5, N0}, {E0 + 500.5, N0 + 400.25}, {E0 + 0.004, N0 + 0.003}};
    // No host is opened here; the reader needs only the drawing.
    auto d = DrawingBuilder().line("Reserva Legal", nearlyClosed).build();
    const UsageTable::Input in = verdantiEntradaDoDesenho(d.get());
    QCOMPARE(in.polylines.size(), 1);
    // Qt compares points with a relative tolerance of about 1e-12, far finer than the gap of 0.004
    // by 0.003 between the ring's ends, so a ring closed by the reader would fail.
    QVERIFY(in.polylines.first().points == nearlyClosed);
    QCOMPARE(in.polylines.first().layer, QString("Reserva Legal"));
}

QTEST_MAIN(TestReaders)
#include "tst_readers.moc"
