// The stand-in drawing: what it keeps, its pending interactive requests and
// its JSON file, read back by Python's json module as an outside reader.
#include "standin/DrawingBuilder.h"
#include "standin/Failure.h"
#include "TestTools.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace Standin;

namespace {

// Eastings and northings of UTM size with six decimals. Near 7.4 million neighbouring doubles are
// about 1e-9 apart, so the sixth decimal is really held in memory and gets lost if the file writes
// too few digits.
const double E0 = 512345.678901;
const double N0 = 7412345.123457;

// Four corners, counterclockwise from the lower left, without the closing point, so whatever takes
// the ring has to close it. Corner 1 minus corner 0 in x is the side, which pendingRequests uses
// to tell one square from another.
ZavriRing square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

}  // namespace

// Qt Test runs the slots in the order declared, and a slot with a _data twin runs once per row of
// that table. Each test builds its own drawing, so no state passes from one to the next and a slot
// can be run alone. A request is armed through the drawing's interface, then completed or
// cancelled by the test in place of the user, and the outcome is read from the callbacks, the
// getters or the saved file.
class TestDrawing : public QObject {
    Q_OBJECT
private slots:
    void addPolylinesOneUndoStep();
    void layersAndSelection();
    void tablesAndBlock();
    void pendingRequests_data();
    void pendingRequests();
    void chainReArms_data();
    void chainReArms();
    void completingWhatWasNotAsked_data();
    void completingWhatWasNotAsked();
    void fileRoundTrip();
    void fileReadByPython();
    void badFiles_data();
    void badFiles();
    void saveOnFullDisk();
};

void TestDrawing::addPolylinesOneUndoStep()
{
    // The builder's rectangle takes index 0, which is why the objects added below come back as 1,
    // 2 and 3.
    auto d = DrawingBuilder().rect("Perímetro", E0, N0, 1000, 800).build();
    // The same object seen through its interface: calls on z are the ones a module makes, while d
    // also offers the test's side, such as undo() and the complete and cancel calls.
    ZavriDesenho* z = d.get();
    const ZavriRing open = {{E0, N0}, {E0 + 50, N0 + 10}};
    // The first square comes open with 4 points, the second already closed with 5. Closed rings
    // are numbered before open lines, so the line on its own layer ends up as index 3.
    const QVector<int> added =
        z->addPolylines({square(E0 + 10, N0 + 10, 30), square(E0 + 100, N0 + 10, 30) << QPointF(E0 + 100, N0 + 10)},
                        "APP", {open}, "Hidrografia");
    QCOMPARE(added, QVector<int>({1, 2, 3}));
    QCOMPARE(z->entityCount(), 4);
    // Closed once, whether or not the ring came with its closing point.
    QCOMPARE(z->entityPoints(1).size(), 5);
    QCOMPARE(z->entityPoints(2).size(), 5);
    QCOMPARE(z->entityPoints(1).last(), z->entityPoints(1).first());
    // An open line is kept as given: no closing point is added to its two.
    QCOMPARE(z->entityPoints(3), open);
    QCOMPARE(z->entityLayer(3), QString("Hidrografia"));
    // With an empty layer name for the open lines, they fall back to the layer of the rings, even
    // when no ring is passed.
    z->addPolylines({}, "APP", {open}, QString());
    QCOMPARE(z->entityLayer(4), QString("APP"));
    // Two calls make two steps, although the first added three objects. The builder's rectangle
    // makes none: five objects drop to four, then to one, and a third undo has nothing to take
    // back and returns false.
    QCOMPARE(d->undoSteps(), 2);
    QVERIFY(d->undo());
    QVERIFY(d->undo());
    QCOMPARE(z->entityCount(), 1);
    QVERIFY(!d->undo());
    // Only index 0 is left by now. An index past the end or below zero gives an empty value
    // instead of failing.
    QCOMPARE(z->entityLayer(5), QString());
    QVERIFY(z->entityPoints(-1).isEmpty());
}

void TestDrawing::layersAndSelection()
{
    // Object indexes follow the order of these calls: 0 and 2 lie on the first layer, 1 on the
    // second. The removal further down depends on that interleaving, since it must renumber the
    // survivor from 1 to 0.
    auto d = DrawingBuilder()
                 .layer("Perímetro", QColor("#ff0000"))
                 .layer("Mata Nativa", QColor("#2e7d32"), false)
                 .rect("Perímetro", E0, N0, 1000, 800)
                 .rect("Mata Nativa", E0 + 10, N0 + 10, 100, 100)
                 .rect("Perímetro", E0 + 2000, N0, 10, 10)
                 .build();
    ZavriDesenho* z = d.get();
    // No current layer was given to the builder; the one expected is the first layer added.
    QCOMPARE(z->currentLayer(), QString("Perímetro"));
    QVERIFY(!z->isLayerOn("Mata Nativa"));
    // A layer that does not exist counts as off, the same answer as for one switched off.
    QVERIFY(!z->isLayerOn("Inexistente"));
    // An existing layer keeps its colour and objects.
    z->addLayer("Mata Nativa", QColor("#000000"));
    QCOMPARE(d->layer("Mata Nativa")->color, QColor("#2e7d32"));
    QCOMPARE(z->layerNames().size(), 2);
    // One selected object on each layer, so that the removal has to drop 2 from the selection and
    // renumber 1.
    z->selectEntities({1, 2}, true);
    QCOMPARE(z->selectedEntities(), QVector<int>({1, 2}));
    z->addTexts({ZavriTexto{"P1", QPointF(E0, N0), 2, 0, "Perímetro", Qt::red, 0, 0},
                 ZavriTexto{"Mata", QPointF(E0 + 10, N0 + 10), 2, 0, "Mata Nativa", Qt::green, 0, 0}});
    ZavriPonto marco;
    marco.name = "M-01";
    marco.position = QPointF(E0, N0);
    marco.layer = "Perímetro";
    // A copy that differs just in name and layer, so only the layer can decide which of the two
    // points survives.
    ZavriPonto outro = marco;
    outro.name = "M-02";
    outro.layer = "Mata Nativa";
    z->addPoints({marco, outro});
    // This is also the current layer. Afterwards the current name has to move to a layer that
    // still exists.
    z->removeLayer("Perímetro");
    QCOMPARE(z->layerNames(), QStringList({"Mata Nativa"}));
    QCOMPARE(z->entityCount(), 1);
    // The layer goes with every object on it: texts and named points too.
    QCOMPARE(d->texts().size(), 1);
    QCOMPARE(d->texts().first().text, QString("Mata"));
    QCOMPARE(d->points().size(), 1);
    QCOMPARE(d->points().first().name, QString("M-02"));
    // The selection follows its object to its new index.
    QCOMPARE(z->selectedEntities(), QVector<int>({0}));
    QCOMPARE(z->currentLayer(), QString("Mata Nativa"));
}

void TestDrawing::tablesAndBlock()
{
    auto d = DrawingBuilder().build();
    ZavriDesenho* z = d.get();
    // With no table of that title there is nothing to update: the call returns false and does not
    // create one.
    QVERIFY(!z->updateTable("Uso do Solo", {"Feição", "ha"}, {}));
    z->placeTable("Uso do Solo", {"Feição", "ha"}, {{"APP", "1,0000"}}, 2.5);
    QVERIFY(z->tableTitles().isEmpty());  // placed only once the user clicks
    // Plays the user's click. This is the step that turns the waiting table into one the drawing
    // lists, at the clicked point.
    QVERIFY(d->completePlaceTable(QPointF(E0, N0)));
    QCOMPARE(z->tableTitles(), QStringList({"Uso do Solo"}));
    // The table is found by its title. Its rows are replaced, and the position from the click
    // stays as it was.
    QVERIFY(z->updateTable("Uso do Solo", {"Feição", "ha"}, {{"APP", "2,0000"}}));
    QCOMPARE(d->tables().first().rows.first().last(), QString("2,0000"));
    QCOMPARE(d->tables().first().position, QPointF(E0, N0));

    QVERIFY(z->identificationBlock().isEmpty());
    // Setting values needs a block that is already there. Without one the call returns false,
    // which is why the test has to put a block in before trying again.
    QVERIFY(!z->setIdentificationBlock({{"bioma", "Cerrado"}}));
    d->putIdentificationBlock(QJsonObject{{"imovel", "Fazenda Boa Vista"}});
    QVERIFY(z->setIdentificationBlock({{"bioma", "Cerrado"}}));
    // The second set of values is merged in: the key that was there stays beside the new one.
    QCOMPARE(z->identificationBlock(), QJsonObject({{"imovel", "Fazenda Boa Vista"}, {"bioma", "Cerrado"}}));
}

// The outcome is the text the callback leaves behind. An empty one means no callback ran: the
// points and trace requests take no cancel handler, so abandoning them is silent, while the two
// pick requests report it.
void TestDrawing::pendingRequests_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("point clicked") << "pickPoint" << true << "point (512400.000, 7412400.000)";
    QTest::newRow("point Esc") << "pickPoint" << false << "cancel";
    // Five points show the ring comes closed, and 30.000 is the side of the inner square. Had the
    // outer one been picked, the text would end in 1000.000.
    QTest::newRow("ring clicked inside the inner one") << "pickClosedPolyline" << true << "ring 5 30.000";
    QTest::newRow("ring Esc") << "pickClosedPolyline" << false << "cancel";
    QTest::newRow("points entered") << "inputPoints" << true << "points 2";
    QTest::newRow("points Esc calls nothing") << "inputPoints" << false << "";
    QTest::newRow("trace entered") << "inputPolyline" << true << "trace 3 marks 0,1";
    QTest::newRow("trace abandoned") << "inputPolyline" << false << "";
}

// The four branches share one course: arm the request, complete or cancel it, check that it is no
// longer pending, then compare the text. Cancelling returns true as well, since there was a
// request to cancel.
void TestDrawing::pendingRequests()
{
    QFETCH(QString, request);
    QFETCH(bool, complete);
    QFETCH(QString, outcome);
    // The inner square lies inside the outer one: a click in it picks the inner.
    auto d = DrawingBuilder()
                 .polygon("Perímetro", square(E0, N0, 1000))
                 .polygon("Mata", square(E0 + 40, N0 + 40, 30))
                 .build();
    ZavriDesenho* z = d.get();
    QString got;
    // About 54 m in from the outer corner on both axes. The inner square spans 40 to 70 m and the
    // outer 0 to 1000 m, so both contain the click and the choice between them is really tested.
    const QPointF click(E0 + 54.321099, N0 + 54.876543);
    if (request == "pickPoint") {
        // The handlers write to a local by reference. That works because completing or cancelling
        // calls them before it returns, while the local is still alive.
        z->pickPoint([&](const QPointF& p) { got = "point " + readable(QPointF(std::round(p.x()), std::round(p.y()))); },
                     [&] { got = "cancel"; });
        QVERIFY(d->pickPointPending());
        QVERIFY(complete ? d->completePickPoint(QPointF(512400, 7412400)) : d->cancelPickPoint());
        QVERIFY(!d->pickPointPending());
    } else if (request == "pickClosedPolyline") {
        z->pickClosedPolyline(
            [&](const ZavriRing& r) { got = QString("ring %1 %2").arg(r.size()).arg(r[1].x() - r[0].x(), 0, 'f', 3); },
            [&] { got = "cancel"; });
        QVERIFY(complete ? d->completePickClosedPolylineAt(click) : d->cancelPickClosedPolyline());
        QVERIFY(!d->pickClosedPolylinePending());
    } else if (request == "inputPoints") {
        z->inputPoints([&](const ZavriRing& r) { got = QString("points %1").arg(r.size()); }, QColor("#1e88e5"),
                       "Clique nas nascentes", 50.0, 1, 1);
        QVERIFY(d->inputPointsRequest().has_value());
        // The prompt and mode must be read before the request is completed, because completing it
        // empties the optional that holds them.
        QCOMPARE(d->inputPointsRequest()->prompt, QString("Clique nas nascentes"));
        QCOMPARE(d->inputPointsRequest()->mode, 1);
        QVERIFY(complete ? d->completeInputPoints({click, click + QPointF(10, 0)}) : d->cancelInputPoints());
        QVERIFY(!d->inputPointsRequest().has_value());
    } else {
        z->inputPolyline([&](const ZavriRing& r, const QVector<int>& marks) {
            QStringList m;
            for (int v : marks)
                m << QString::number(v);
            got = QString("trace %1 marks %2").arg(r.size()).arg(m.join(','));
        });
        // The marks travel beside the vertices as a separate list and must reach the handler
        // unchanged: three vertices with marks 0 and 1 give "trace 3 marks 0,1".
        QVERIFY(complete ? d->completeInputPolyline({click, click + QPointF(10, 0), click + QPointF(20, 5)}, {0, 1})
                         : d->cancelInputPolyline());
        QVERIFY(!d->inputPolylinePending());
    }
    QCOMPARE(got, outcome);
}

void TestDrawing::chainReArms_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("point") << "pickPoint";
    QTest::newRow("points") << "inputPoints";
    QTest::newRow("trace") << "inputPolyline";
}

// A spring after another, a watercourse after another: each handler asks for the next input
// itself, from inside the call, and the request it arms is the one left pending.
void TestDrawing::chainReArms()
{
    QFETCH(QString, request);
    auto d = DrawingBuilder().build();
    ZavriDesenho* z = d.get();
    // Shared, and captured by value in the handlers, so each re-armed request adds to the same
    // list of points.
    auto got = std::make_shared<ZavriRing>();
    // A named std::function, because a lambda held in an auto variable cannot name itself in its
    // own initializer. The handlers reach it by reference, so it has to outlive the requests; the
    // last one is cancelled before the test ends.
    std::function<void()> ask = [&, got] {
        if (request == "pickPoint")
            z->pickPoint(
                [&, got](const QPointF& p) {
                    got->append(p);
                    ask();
                },
                [] {});
        else if (request == "inputPoints")
            z->inputPoints(
                [&, got](const ZavriRing& r) {
                    *got += r;
                    // The points are stored before asking again, as the new prompt is made from
                    // their number: "0" at first, "1" after one point.
                    ask();
                },
                Qt::blue, QString::number(got->size()), 0, 1, 0);
        else
            z->inputPolyline([&, got](const ZavriRing& r, const QVector<int>&) {
                *got += r;
                ask();
            });
    };
    auto pending = [&] {
        return request == "pickPoint" ? d->pickPointPending()
               : request == "inputPoints" ? bool(d->inputPointsRequest())
                                          : d->inputPolylinePending();
    };
    auto complete = [&](const QPointF& p) {
        return request == "pickPoint" ? d->completePickPoint(p)
               : request == "inputPoints" ? d->completeInputPoints({p})
                                          : d->completeInputPolyline({p});
    };
    // The only request armed from outside a handler. From here on each completion arms the next
    // one by itself.
    ask();
    QVERIFY(complete(QPointF(E0, N0)));
    // If completing cleared the request after calling the handler, the one just armed inside it
    // would be wiped and nothing would be pending here.
    QVERIFY(pending());
    if (request == "inputPoints")
        QCOMPARE(d->inputPointsRequest()->prompt, QStringLiteral("1"));  // the new request, not the old one
    QVERIFY(complete(QPointF(E0 + 1, N0)));
    QVERIFY(pending());
    // Cancelling does not call the handler that re-arms, so this ends the chain.
    QVERIFY(request == "pickPoint" ? d->cancelPickPoint()
            : request == "inputPoints" ? d->cancelInputPoints()
                                       : d->cancelInputPolyline());
    QVERIFY(!pending());
    QCOMPARE(got->size(), 2);
    // One request from the test and one from each of the two completions make three logged,
    // against two points received.
    QCOMPARE(d->log().count(request), 3);
}

// These names choose a branch of the test and are not all calls of the drawing. The row with a
// point outside every ring does arm a request; the others act with none pending.
void TestDrawing::completingWhatWasNotAsked_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("point") << "pickPoint";
    QTest::newRow("closed polyline") << "pickClosedPolyline";
    QTest::newRow("closed polyline at a point outside every ring") << "pickClosedPolylineAt";
    QTest::newRow("points") << "inputPoints";
    QTest::newRow("trace") << "inputPolyline";
    QTest::newRow("table") << "placeTable";
}

void TestDrawing::completingWhatWasNotAsked()
{
    QFETCH(QString, request);
    auto d = DrawingBuilder().polygon("Perímetro", square(E0, N0, 100)).build();
    // Holds the reported failures as messages, so that they can be counted here instead of failing
    // this test.
    FailureCapture failures;
    // Starts as true so that the final check can pass only if the call itself returned false.
    bool done = true;
    if (request == "pickPoint")
        done = d->completePickPoint({E0, N0});
    else if (request == "pickClosedPolyline")
        done = d->completePickClosedPolyline(square(E0, N0, 1));
    else if (request == "pickClosedPolylineAt") {
        d->pickClosedPolyline([](const ZavriRing&) {}, [] {});
        // Five metres outside the lower left corner, so no ring contains it. The miss is reported
        // as a failure, yet the request is not used up.
        done = d->completePickClosedPolylineAt({E0 - 5, N0 - 5});
        QVERIFY(d->pickClosedPolylinePending());  // still waiting for a real click
    } else if (request == "inputPoints")
        done = d->completeInputPoints({});
    else if (request == "inputPolyline")
        done = d->cancelInputPolyline();
    else
        done = d->completePlaceTable({E0, N0});
    QVERIFY(!done);
    QCOMPARE(failures.messages().size(), 1);
}

void TestDrawing::fileRoundTrip()
{
    // The last two values differ, 1 and 2, so swapping them on the way through the file would
    // show; the second is read back below as alignV.
    ZavriTexto text{"Cerrado 12,3456 ha", {E0 + 1, N0 + 2}, 3.5, 0, "Bioma", QColor("#8bc34a"), 1, 2};
    ZavriPonto point{"N1", {E0 + 3, N0 + 4}, 0.0, "CAR - Nascente", QColor("#1e88e5"), 1.0, 1.0, true, false};
    // Chosen to strain the file: accented names, a layer switched off, a current layer that is not
    // the first, vertices a millionth of a metre apart in x, and a line without points, which
    // still has to count as an object.
    auto d = DrawingBuilder()
                 .zone(23)
                 .layer("Perímetro", QColor("#ff0000"))
                 .layer("Área de Preservação", QColor("#2e7d32"), false)
                 .current("Área de Preservação")
                 .rect("Perímetro", E0, N0, 1234.5, 987.25)
                 .line("Córrego", {{E0, N0}, {E0 + 0.000001, N0 + 999.999999}})
                 .line("Vazio", {})
                 .json("gerarTabela", {{"titulo", "Fazenda Boa Vista"}, {"areaReal", 123.4567}})
                 .identificationBlock({{"imovel", "Fazenda Boa Vista"}, {"estado", "MG"}})
                 .areaHints({"Área (matrícula) = 123,4567 ha"})
                 .build();
    d->addTexts({text});
    d->addPoints({point});
    d->placeTable("Uso do Solo", {"Feição", "ha"}, {{"APP", "1,0000"}}, 2.0);
    // Without this click the table would only be a pending request, not one of the drawing's
    // tables.
    d->completePlaceTable({E0 - 100, N0 - 100});

    QTemporaryDir dir;
    const QString path = dir.filePath("imovel.zvd.json");
    QString error;
    QVERIFY2(d->save(path, &error), qPrintable(error));
    Desenho back;
    QVERIFY2(back.load(path, &error), qPrintable(error));
    // Equal JSON alone would not notice a value that toJson leaves out on both sides, so the lines
    // after it read single fields back from the loaded drawing.
    QCOMPARE(back.toJson(), d->toJson());
    QCOMPARE(back.entities().size(), 3);
    QCOMPARE(back.entities()[1].points, d->entities()[1].points);
    QCOMPARE(back.utmZone(), 23);
    QCOMPARE(back.currentLayer(), QString("Área de Preservação"));
    QVERIFY(back.hasIdentificationBlock());
    QCOMPARE(back.texts().first().alignV, 2);
    QCOMPARE(back.points().first().layer, QString("CAR - Nascente"));

    // A drawing without block stays without one.
    auto plain = DrawingBuilder().build();
    QVERIFY(!plain->hasIdentificationBlock());
    Desenho plainBack;
    // Goes through JSON in memory, without a file. Absence has to survive: a missing block must
    // not come back as an empty one.
    QVERIFY(plainBack.fromJson(plain->toJson()));
    QVERIFY(!plainBack.hasIdentificationBlock());
}

void TestDrawing::fileReadByPython()
{
    // Three vertices are given and Python is expected to count four, since the ring is stored
    // closed.
    auto d = DrawingBuilder()
                 .zone(22)
                 .layer("Reserva Legal", QColor("#33691e"))
                 .polygon("Reserva Legal", {{E0, N0}, {E0 + 400.25, N0}, {E0 + 400.25, N0 + 300.125}})
                 .build();
    QTemporaryDir dir;
    const QString path = dir.filePath("rl.json");
    QVERIFY(d->save(path));
    // The path goes in as an argument and not in the script text, so it needs no quoting. Python's
    // repr prints enough digits to read back the same double.
    const auto run = TestTools::runPython(
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "e=d['entities'][0]\n"
        "print(d['format'],d['version'],d['utmZone'],d['layers'][0]['name'],d['layers'][0]['color'],e['layer'],"
        "len(e['points']),repr(e['points'][1][0]),repr(e['points'][2][1]))\n",
        {path});
    QVERIFY2(run.ok(), run.err.constData());
    const QStringList f = QString::fromUtf8(run.out).trimmed().split(' ');
    // The layer name holds a space and so splits in two both times it is printed: 3 + 2 + 1 + 2 +
    // 1 + 2 makes 11 words, with the two coordinates at 9 and 10.
    QCOMPARE(f.size(), 11);
    QCOMPARE(f.mid(0, 3), QStringList({"zavrida-standin-drawing", "1", "22"}));
    QCOMPARE(f.mid(3, 6), QStringList({"Reserva", "Legal", "#33691e", "Reserva", "Legal", "4"}));
    // Full precision at UTM magnitudes: the outside reader gets the very same doubles.
    QVERIFY(f[9].toDouble() == E0 + 400.25);
    QVERIFY(f[10].toDouble() == N0 + 300.125);
}

// The rows go from the outside in: broken syntax, wrong top-level type, wrong format, wrong
// version, then faults in the content. Each names a fragment the message must contain, such as the
// index of the object at fault.
void TestDrawing::badFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "JSON";
    QTest::newRow("array") << QByteArray("[1,2]") << "o JSON é uma lista, e um desenho é um objeto";
    QTest::newRow("other format") << QByteArray(R"({"format":"geojson","version":1})") << "formato";
    QTest::newRow("newer version") << QByteArray(R"({"format":"zavrida-standin-drawing","version":2})") << "versão 2";
    QTest::newRow("bad vertex")
        << QByteArray(R"({"format":"zavrida-standin-drawing","version":1,"entities":[{"layer":"A","points":[[1]]}]})")
        << "objeto 0";
    QTest::newRow("unnamed layer") << QByteArray(R"({"format":"zavrida-standin-drawing","version":1,"layers":[{}]})")
                                   << "camada sem nome";
    QTest::newRow("missing current layer")
        << QByteArray(R"({"format":"zavrida-standin-drawing","version":1,"currentLayer":"X"})") << "“X”";
}

void TestDrawing::badFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    const QString path = dir.filePath("ruim.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Closed before loading, so that the buffered bytes are in the file when the drawing reads it.
    f.close();
    // The drawing has content of its own beforehand. With an empty one, a load that cleared it
    // before failing would go unnoticed.
    auto d = DrawingBuilder().rect("Perímetro", E0, N0, 10, 10).build();
    const QJsonObject before = d->toJson();
    QString error;
    QVERIFY(!d->load(path, &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QCOMPARE(d->toJson(), before);  // nothing half read
    // A missing file is refused too, and the message has to name it.
    QVERIFY(!d->load(dir.filePath("nao-existe.json"), &error));
    QVERIFY(error.contains("nao-existe.json"));
}

// The drawing file is of a real drawing's size, a few kilobytes: a disk that fills
// up while it is saved is told, and the previous file survives byte for byte. A
// temporary a killed save left beside it goes at the next save.
void TestDrawing::saveOnFullDisk()
{
    // Twelve rectangles make the saved file longer than the limit set below, which the size check
    // near the end confirms.
    DrawingBuilder b;
    for (int i = 0; i < 12; ++i)
        b.rect("Pasto", E0 + 100.125 * i, N0 + 50.5 * i, 80.25, 40.75);
    auto d = b.build();
    QTemporaryDir dir;
    const QString path = dir.filePath("imovel.zvd.json");
    const QByteArray previous = QByteArray("{\"format\":\"zavrida-standin-drawing\",\"version\":1}");
    // Must match the name save uses for its temporary, in the same folder; otherwise the leftover
    // would stay and the listing below would show two files.
    const QString stale = dir.filePath(".imovel.zvd.json.tmp");
    // Both files are written before the limit applies, because the 5000 bytes of the leftover
    // would not fit under it.
    for (const QString& p : {path, stale}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(p == path ? previous : QByteArray(5000, 'x'));
    }
    // Between the two sizes that matter: well above the short previous file and below the new one.
    const qint64 limit = 1024;
    QString error;
    {
        // In force only inside this block. The leftover written again below and the second save
        // both need more than 1024 bytes.
        TestTools::FileSizeLimit full(limit);
        QVERIFY(full.active());
        QVERIFY(!d->save(path, &error));
    }
    QCOMPARE(error, "Falha ao gravar o conteúdo do arquivo: " + path +
                        " — o arquivo passa do tamanho máximo que o disco ou o sistema permite.");
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), previous);
    old.close();
    // Hidden files are listed because the temporary's name starts with a dot. The failed save must
    // leave neither its own temporary nor the old one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"imovel.zvd.json"});

    // The failed save already removed the first leftover, so another is put there to check the
    // save that succeeds.
    QFile again(stale);
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.write(QByteArray(5000, 'x'));
    again.close();
    QVERIFY2(d->save(path, &error), qPrintable(error));
    // Shows that this drawing does exceed the limit, so the earlier failure came from it and not
    // from something else.
    QVERIFY(QFileInfo(path).size() > limit);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"imovel.zvd.json"});
    Desenho back;
    QVERIFY2(back.load(path, &error), qPrintable(error));
    QCOMPARE(back.toJson(), d->toJson());
}

// Supplies main() with an application object. The class with Q_OBJECT is declared in this source
// file, which is why the moc output is included after it.
QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
