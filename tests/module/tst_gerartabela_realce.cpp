// The highlights of the Gerar Tabela window through the stand-in host: a table
// row selects its objects in the drawing, and the remaining area and each
// overlap are shown as temporary shapes whose area is the table's own figure.
#include "standin/DrawingBuilder.h"
#include "landuse/GerarTabelaDialog.h"
#include "landuse/LandTable.h"
#include "RealisticProperty.h"
#include "landuse/RingArea.h"
#include "standin/StandinHost.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiFerramentas.h"

#include <QJsonDocument>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

using Standin::DrawingBuilder;

namespace {

// Origin added to the fixtures' local metres, so the geometry is worked out at full coordinate
// size, where rounding would show, while the rows below can be written in small round numbers.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// One object of a fixture, in metres from (E0, N0): a closed rectangle, or an
// open line along its bottom side when the width is negative.
struct Piece {
    QString layer;
    double x, y, w, h;
};
using Pieces = QVector<Piece>;

}  // namespace

// Must stand at global scope, outside both namespace blocks. It lets Pieces travel through a
// QVariant, which the test data column and QFETCH(Pieces, ...) in remainingArea need.
Q_DECLARE_METATYPE(Pieces)

namespace {

// Objects go in one by one in the order of the pieces, so a piece's index is also the object
// number that selectLine expects in its calls. The layers in offLayers are put in first, switched
// off, before any shape uses them.
DrawingBuilder drawingOf(const Pieces& pieces, const QStringList& offLayers = {})
{
    DrawingBuilder b;
    for (const QString& l : offLayers)
        b.layer(l, Qt::gray, false);
    for (const Piece& p : pieces) {
        // The sign of the width picks the shape, and -w is then the true length. For example {200,
        // 100, -50, 50} gives the open path (200,100), (250,100), (250,150), which has three
        // points and no closing side.
        if (p.w < 0)
            b.line(p.layer, {{E0 + p.x, N0 + p.y}, {E0 + p.x - p.w, N0 + p.y}, {E0 + p.x - p.w, N0 + p.y + p.h}});
        else
            b.rect(p.layer, E0 + p.x, N0 + p.y, p.w, p.h);
    }
    return b;
}

// The area of a highlight: outer rings count, holes (clockwise) are taken
// away; each ring relative to its first point, so UTM magnitudes lose nothing.
double shownArea(const ZavriRings& rings)
{
    double total = 0;
    for (const ZavriRing& r : rings) {
        // Shoelace sum, twice the signed area: positive for a counter-clockwise ring, negative for
        // a clockwise one. Since the first point is the origin, a side that ends there adds zero,
        // so a ring gives the same area whether or not its first point is repeated at the end. An
        // empty ring never enters the loop and adds nothing.
        double twice = 0;
        for (int i = 0; i + 1 < r.size(); ++i) {
            const QPointF a = r[i] - r.first(), b = r[i + 1] - r.first();
            twice += a.x() * b.y() - b.x() * a.y();
        }
        total += twice / 2;
    }
    return total;
}

int holesOf(const ZavriRings& rings)
{
    // Measures each ring alone and counts the negative ones, so this relies on the same direction
    // rule as shownArea. A ring of zero area is not a hole.
    int holes = 0;
    for (const ZavriRing& r : rings)
        holes += shownArea({r}) < 0 ? 1 : 0;
    return holes;
}

bool near(double actual, double expected, double relative)
{
    // The tolerance scales with the expected value but never drops below that for 1.0. With 1e-9,
    // an expected 1e6 allows a difference of 0.001, while an expected 0.5 allows 1e-9 rather than
    // half of it.
    return std::abs(actual - expected) <= relative * std::max(std::abs(expected), 1.0);
}

// The calls of the highlights, in order; reads of the drawing left out.
QStringList highlightCalls(Standin::CallLog& log)
{
    // Only these four operations are kept, as text, so a test can compare the whole sequence
    // exactly: a missing, extra or reordered call makes it fail.
    QStringList out;
    for (const Standin::Call& c : log.calls())
        if (c.op == "clearPreview" || c.op == "selectEntities" || c.op == "showPreview" || c.op == "showMessage")
            out << c.text();
    return out;
}

QString purple()
{
    // HexArgb writes the alpha first, so this is "#ff7e57c2". The tests look for it as the colour
    // argument in the logged text of showPreview.
    return QColor(0x7e, 0x57, 0xc2).name(QColor::HexArgb);
}

QString red()
{
    return QColor(0xff, 0x17, 0x44).name(QColor::HexArgb);
}

// Runs the command with `step` inside the window's modal loop, the drawing's
// log emptied just before it, and closes the window afterwards.
void runWindow(Standin::Host& host, const std::function<void(QDialog&)>& step)
{
    // The answer has to be registered before the command starts, because the command does not
    // return until its window closes. Emptying the log drops whatever opening the window recorded.
    // Callers copy the calls they want inside step, so anything logged by accept() stays out of
    // their lists.
    host.answerDialog([&host, step](QDialog& d) {
        host.log().clear();
        step(d);
        d.accept();
    });
    verdantiGerarTabela(&host);
}

// The table the window shows, as the engine computes it for the same drawing.
LandTable::Result tableOf(Standin::Host& host)
{
    // Input and configuration are both read back from the open drawing, so a test must call
    // host.openDrawing() first, and a configuration stored in the drawing counts here too.
    return LandTable::compute(verdantiEntradaDoDesenho(host.drawing()),
                              verdantiConfigDoDesenho(host.drawing()));
}

int rowLabelled(QDialog& d, const QString& label)
{
    auto* table = d.findChild<QTableWidget*>("gtTable");
    // Compares the text of the first column and returns the topmost match. Cells without an item
    // are skipped, and -1 means that no row carries the label.
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0) && table->item(r, 0)->text() == label)
            return r;
    return -1;
}

// A 100 ha perimeter with two overlaps outside Reserva Legal and APP:
// Vegetação Nativa × Pasto (3 ha) and Área Agricultável × Pasto (1 ha, half
// of it inside APP, which the table leaves out).
Pieces twoOverlaps()
{
    // Vegetação Nativa and Pasto share x 200 to 300, y 500 to 800, which is 30,000 m². Área
    // Agricultável and Pasto share x 400 to 500, y 500 to 600, which is 10,000 m², and APP covers
    // it from x 450 on. conferenceLinks relies on the table listing them in this order, as ov:0
    // and ov:1.
    return {{"Perimetro", 0, 0, 1000, 1000},
            {"Vegetação Nativa", 0, 500, 300, 300},
            {"Pasto", 200, 500, 300, 300},
            {"Área Agricultável", 400, 0, 300, 600},
            {"APP", 450, 0, 100, 1000}};
}

}  // namespace

// Each slot ending in _data fills the rows for the slot of the same name, which runs once per row.
// The tests emit the widgets' own signals instead of moving a mouse, and read the log or the
// preview straight after the emit, so they count on the window reacting before the emit returns.
class TestGerarTabelaRealce : public QObject {
    Q_OBJECT

private slots:
    // The column "calls" is the exact list expected. An empty list means that not even
    // clearPreview is called, so an earlier highlight would stay. A row whose layers hold no
    // object still clears the highlight and selects an empty set.
    void selectLine_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("calls");
        // 0 Perimetro, 1 Pasto, 2 an open line on PASTO, 3 a closed object on
        // the switched-off layer "pasto", 4 Área Agricultável, 5 a single point on Pasto.
        QTest::newRow("every object whose layer has the key, switched on")
            << "Pasto" << QStringList{"clearPreview", "selectEntities([1, 2, 5], true)"};
        QTest::newRow("a layer no object uses: nothing selected, highlight cleared")
            << "Área Construída" << QStringList{"clearPreview", "selectEntities([], true)"};
        QTest::newRow("a section header selects nothing") << "Outras Feições" << QStringList{};
        QTest::newRow("a row with no layers selects nothing") << "Total Outras Feições" << QStringList{};
    }

    void selectLine()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, calls);
        Standin::Host host;
        DrawingBuilder b = drawingOf({{"Perimetro", 0, 0, 1000, 1000},
                                      {"Pasto", 100, 100, 50, 50},
                                      {"PASTO", 200, 100, -50, 50},
                                      {"pasto", 300, 100, 50, 50},
                                      {"Área Agricultável", 400, 100, 50, 50}},
                                     {"pasto"});
        // Added after the five pieces, so it becomes object 5. A Piece cannot describe a line of
        // one point.
        b.line("Pasto", {{E0 + 10, N0 + 10}});
        host.openDrawing(b.build());
        QStringList got;
        // Results are carried out of the lambda and checked after the window has closed. A failing
        // QVERIFY only returns from the function it stands in, so inside the step it would leave
        // the lambda and let the test run on.
        int at = -1;
        runWindow(host, [&](QDialog& d) {
            at = rowLabelled(d, row);
            if (at >= 0)
                emit d.findChild<QTableWidget*>("gtTable")->cellClicked(at, 2);
            got = highlightCalls(host.log());
        });
        QVERIFY2(at >= 0, qPrintable(row));
        QCOMPARE(got, calls);
    }

    void remainingArea_data()
    {
        // "area" is the expected highlight in square metres, worked out by hand from the 1,000,000
        // m² perimeter, and "holes" is the number of clockwise rings in it.
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QString>("config");
        QTest::addColumn<double>("area");
        QTest::addColumn<int>("holes");
        const Piece perimeter{"Perimetro", 0, 0, 1000, 1000};
        QTest::newRow("nothing covered") << Pieces{perimeter} << QStringList() << QString() << 1e6 << 0;
        // Two squares of 90,000 m² share 200 × 200 = 40,000 m², so together they cover 140,000 m²,
        // not 180,000.
        QTest::newRow("overlapping rings of one layer count once")
            << Pieces{perimeter, {"Pasto", 0, 0, 300, 300}, {"Pasto", 100, 100, 300, 300}} << QStringList()
            << QString() << 1e6 - 140000 << 0;
        QTest::newRow("a ring inside the perimeter ring cuts no hole")
            << Pieces{perimeter, {"Perimetro", 100, 100, 50, 50}} << QStringList() << QString() << 1e6 << 0;
        // The 100 × 100 square touches no side of the perimeter, so the rest is one outer ring
        // with one hole. The strips in the rows below reach the boundary and leave none.
        QTest::newRow("a feature inside leaves a hole")
            << Pieces{perimeter, {"Pasto", 400, 400, 100, 100}} << QStringList() << QString() << 990000.0 << 1;
        QTest::newRow("Reserva Legal covers")
            << Pieces{perimeter, {"Reserva Legal", 0, 0, 200, 1000}} << QStringList() << QString() << 800000.0 << 0;
        QTest::newRow("Reserva Legal left out of the table covers nothing")
            << Pieces{perimeter, {"Reserva Legal", 0, 0, 200, 1000}} << QStringList()
            << R"({"includeRl":false})" << 1e6 << 0;
        // With the automatic split off, the two APP layers are taken as drawn: two strips of 100 ×
        // 1000 m cover 200,000 m².
        QTest::newRow("APP by its two parts")
            << Pieces{perimeter, {"APP com Vegetação", 0, 0, 100, 1000}, {"APP sem Vegetação", 100, 0, 100, 1000}}
            << QStringList() << R"({"appAutoSplit":false})" << 800000.0 << 0;
        QTest::newRow("a switched-off layer covers nothing")
            << Pieces{perimeter, {"Pasto", 0, 0, 500, 500}} << QStringList{"Pasto"} << QString() << 1e6 << 0;
        QTest::newRow("a layer under another spelling covers")
            << Pieces{perimeter, {"PASTO", 0, 0, 500, 500}} << QStringList() << QString() << 750000.0 << 0;
        // The square runs from x 900 to 1100 and y -100 to 100, so only 100 × 100 m of its 40,000
        // m² lies inside.
        QTest::newRow("only the part inside the perimeter counts")
            << Pieces{perimeter, {"Pasto", 900, -100, 200, 200}} << QStringList() << QString() << 990000.0 << 0;
        QTest::newRow("an open polyline covers nothing")
            << Pieces{perimeter, {"Pasto", 0, 0, -500, 500}} << QStringList() << QString() << 1e6 << 0;
        // The strip from x 300 to 400 runs the full height and parts the rest into 300,000 and
        // 600,000 m². Both are outer rings, so the hole count stays 0.
        QTest::newRow("features side by side leave two pieces")
            << Pieces{perimeter, {"Pasto", 300, 0, 100, 1000}} << QStringList() << QString() << 900000.0 << 0;
    }

    void remainingArea()
    {
        QFETCH(Pieces, pieces);
        QFETCH(QStringList, off);
        QFETCH(QString, config);
        QFETCH(double, area);
        QFETCH(int, holes);
        Standin::Host host;
        DrawingBuilder b = drawingOf(pieces, off);
        // A row names only the setting it changes. Passing it through Config and back stores the
        // configuration in the form toJson() writes. Rows without a config leave the drawing with
        // none stored.
        if (!config.isEmpty()) {
            LandTable::Config c =
                LandTable::Config::fromJson(QJsonDocument::fromJson(config.toUtf8()).object());
            b.json("gerarTabela", c.toJson());
        }
        host.openDrawing(b.build());
        const LandTable::Result table = tableOf(host);
        QStringList got;
        runWindow(host, [&](QDialog& d) {
            emit d.findChild<QLabel*>("gtConference")->linkActivated("restante");
            got = highlightCalls(host.log());
        });
        const QString status =
            QStringLiteral("Gerar Tabela: Área Restante %1 ha destacada em roxo (Esc apaga o destaque).")
                .arg(LandTable::fmtHa(table.remainingHa));
        // Shown over the previous highlight: nothing is cleared first.
        QCOMPARE(got.size(), 2);
        // Only the start and the end of the call are compared. The rings in between are judged by
        // their area further down.
        QVERIFY2(got[0].startsWith("showPreview(") && got[0].endsWith(", " + purple() + ", true)"), qPrintable(got[0]));
        QCOMPARE(got[1], "showMessage(" + status + ")");

        // Read after the window has closed: the highlight is expected to stay on the drawing.
        const ZavriRings shown = host.drawing()->preview()->rings;
        // The figure worked out by hand is held to 1e-9, about 0.001 m² here. The comparison with
        // the table, converted from hectares at 10,000 m² each, allows 1e-6, about 1 m².
        QVERIFY2(near(shownArea(shown), area, 1e-9), qPrintable(QString::number(shownArea(shown), 'f', 6)));
        QVERIFY(near(shownArea(shown), table.remainingHa * 10000, 1e-6));
        QCOMPARE(holesOf(shown), holes);
    }

    // Rings as drawings hold them, on a feature layer: the highlight takes them
    // as the table does (each ring by the even-odd rule on its own).
    void drawnRings_data()
    {
        // No expected area is given, since drawnRings compares the highlight with the table's own
        // figure for the same ring.
        QTest::addColumn<ZavriRing>("ring");
        auto at = [](std::initializer_list<QPointF> local) {
            ZavriRing r;
            for (const QPointF& p : local)
                r << QPointF(E0 + p.x(), N0 + p.y());
            return r;
        };
        // Two triangles meeting at (200, 200), 10,000 m² each. They turn opposite ways, so a plain
        // signed sum over the ring would give 0, while the even-odd rule gives 20,000 m².
        QTest::newRow("a bow tie") << at({{100, 100}, {300, 300}, {300, 100}, {100, 300}, {100, 100}});
        ZavriRing star;
        // Steps of 144 degrees from the top visit every second point of a pentagon, and k = 5
        // comes back to the start, up to rounding. The middle is enclosed twice, so the even-odd
        // rule leaves it out.
        for (int k = 0; k <= 5; ++k) {
            const double a = M_PI / 2 + k * 4 * M_PI / 5;
            star << QPointF(E0 + 500 + 300 * std::cos(a), N0 + 500 + 300 * std::sin(a));
        }
        QTest::newRow("a five-pointed star drawn in one stroke") << star;
        QTest::newRow("repeated vertices")
            << at({{100, 100}, {100, 100}, {400, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}});
        // The last point misses the first by 4 mm and 6 mm, about 7 mm in all, yet the ring has to
        // count as closed.
        QTest::newRow("ends apart by less than the closing distance")
            << at({{100, 100}, {400, 100}, {400, 400}, {100, 400}, {100.004, 100.006}});
        QTest::newRow("a spike back along a side")
            << at({{100, 100}, {400, 100}, {600, 100}, {400, 100}, {400, 400}, {100, 400}, {100, 100}});
    }

    void drawnRings()
    {
        QFETCH(ZavriRing, ring);
        Standin::Host host;
        DrawingBuilder b = drawingOf({{"Perimetro", 0, 0, 1000, 1000}});
        b.line("Pasto", ring);
        host.openDrawing(b.build());
        const LandTable::Result table = tableOf(host);
        runWindow(host, [&](QDialog& d) { emit d.findChild<QLabel*>("gtConference")->linkActivated("restante"); });
        QVERIFY(host.drawing()->preview());
        const double area = shownArea(host.drawing()->preview()->rings);
        // Without this check a ring ignored by both sides would pass, as the table and the
        // highlight would then agree on the full 100 ha.
        QVERIFY2(table.remainingHa < 100, "the ring covers part of the perimeter");
        QVERIFY2(near(area, table.remainingHa * 10000, 1e-6),
                 qPrintable(QStringLiteral("%1 against %2").arg(area, 0, 'f', 4).arg(table.remainingHa * 1e4, 0, 'f', 4)));
    }

    void conferenceLinks_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("shows");  // -2 nothing, -1 the remaining area, else the overlap
        QTest::newRow("restante") << "gtConference" << "restante" << -1;
        QTest::newRow("any link of the top bar") << "gtRemaining" << "x" << -1;
        QTest::newRow("ov:0") << "gtConference" << "ov:0" << 0;
        QTest::newRow("ov:1 is the second overlap") << "gtConference" << "ov:1" << 1;
        // The fixture has two overlaps, so 7 and -1 both fall outside the list and must do
        // nothing. The text after "ov:" in the two rows that follow is no number and counts as 0.
        QTest::newRow("ov:7 is none") << "gtConference" << "ov:7" << -2;
        QTest::newRow("ov:-1 is none") << "gtConference" << "ov:-1" << -2;
        QTest::newRow("ov: with a letter reads as the first") << "gtConference" << "ov:x" << 0;
        QTest::newRow("ov: alone reads as the first") << "gtConference" << "ov:" << 0;
        QTest::newRow("case matters") << "gtConference" << "Restante" << -2;
        QTest::newRow("a blank in front") << "gtConference" << " restante" << -2;
        QTest::newRow("another link") << "gtConference" << "mostrar" << -2;
    }

    void conferenceLinks()
    {
        QFETCH(QString, label);
        QFETCH(QString, link);
        QFETCH(int, shows);
        Standin::Host host;
        host.openDrawing(drawingOf(twoOverlaps()).build());
        const LandTable::Result table = tableOf(host);
        QCOMPARE(table.overlaps.size(), 2);
        QStringList got;
        runWindow(host, [&](QDialog& d) {
            emit d.findChild<QLabel*>(label)->linkActivated(link);
            got = highlightCalls(host.log());
        });
        // A link that is not understood must leave the drawing alone, without clearing the
        // highlight or showing a message. The preview is not read in this case, as there may be
        // none.
        if (shows == -2) {
            QCOMPARE(got, QStringList());
            return;
        }
        QCOMPARE(got.size(), 2);
        const QString colour = shows == -1 ? purple() : red();
        QVERIFY2(got[0].startsWith("showPreview(") && got[0].endsWith(", " + colour + ", true)"), qPrintable(got[0]));
        const double area = shownArea(host.drawing()->preview()->rings);
        if (shows == -1) {
            QVERIFY(near(area, table.remainingHa * 10000, 1e-6));
            return;
        }
        // The whole common part of the two features is shown, while the
        // number is the overlap the table counts, outside APP.
        const LandTable::Overlap& o = table.overlaps[shows];
        // Indexed by overlap, the first array in square metres and the second in hectares. Only
        // the second overlap tells the two measures apart: 10,000 m² is 1 ha shown, of which 0.5
        // ha is counted.
        const double whole[] = {30000.0, 10000.0};
        const double counted[] = {3.0, 0.5};
        QVERIFY2(near(area, whole[shows], 1e-9), qPrintable(QString::number(area, 'f', 6)));
        QVERIFY(near(o.areaHa, counted[shows], 1e-9));
        QCOMPARE(got[1], QStringLiteral("showMessage(Gerar Tabela: sobreposição %1 × %2 (%3 ha) destacada em "
                                        "vermelho (Esc apaga o destaque).)")
                             .arg(o.nameA, o.nameB, LandTable::fmtHa(o.areaHa)));
    }

    // Feature names are put into the message as they are, never read again as
    // place markers.
    void overlapNamesWithMarkers()
    {
        Standin::Host host;
        LandTable::Config c;
        // Each name holds the other's marker. If the names were filled in one after the other,
        // "Uso %2" would go in first and its %2 would then be replaced by the second name. The
        // layers are those of twoOverlaps, so ov:1 is still the 0.5 ha overlap.
        c.others = {{"Uso %2", {"Pasto"}}, {"Uso %1", {"Área Agricultável"}}};
        host.openDrawing(drawingOf(twoOverlaps()).json("gerarTabela", c.toJson()).build());
        runWindow(host, [&](QDialog& d) { emit d.findChild<QLabel*>("gtConference")->linkActivated("ov:1"); });
        QVERIFY(host.statusMessages().contains(
            QStringLiteral("Gerar Tabela: sobreposição Uso %2 × Uso %1 (0,5000 ha) destacada em vermelho "
                           "(Esc apaga o destaque).")));
    }

    // On the generated property the highlights measure what the table says:
    // the remaining area, and each overlap's whole common part against the
    // engine's own scan-line measure of the same rings.
    void realisticProperty()
    {
        const UsageTable::Input in = RealisticProperty::make();
        auto drawing = std::make_unique<Standin::Desenho>();
        // Layers go in before the objects, with the on or off state of the generated input,
        // because layers that are off do not count as cover.
        for (const QString& l : in.layers)
            drawing->putLayer(l, Qt::gray, in.layersOn.contains(l));
        for (const UsageTable::Polyline& p : in.polylines)
            drawing->putEntity(p.layer, p.points);
        Standin::Host host;
        // The host takes over the drawing here and the local pointer is empty afterwards, so later
        // reads go through host.drawing().
        host.openDrawing(std::move(drawing));
        const LandTable::Result table = tableOf(host);
        // Both checks keep the test from passing on nothing: without overlaps the loops below
        // would not run at all.
        QVERIFY(table.remainingHa > 0);
        QVERIFY(!table.overlaps.isEmpty());

        QVector<double> shown;
        runWindow(host, [&](QDialog& d) {
            auto* conference = d.findChild<QLabel*>("gtConference");
            // All links are followed in one window. Each highlight replaces the one before, so its
            // area is taken right after its emit: shown[0] is the remaining area and shown[i + 1]
            // belongs to overlap i.
            emit conference->linkActivated("restante");
            shown << shownArea(host.drawing()->preview()->rings);
            for (int i = 0; i < table.overlaps.size(); ++i) {
                emit conference->linkActivated(QStringLiteral("ov:%1").arg(i));
                shown << shownArea(host.drawing()->preview()->rings);
            }
        });
        QCOMPARE(shown.size(), table.overlaps.size() + 1);
        QVERIFY2(near(shown[0], table.remainingHa * 10000, 1e-6),
                 qPrintable(QStringLiteral("%1 against %2").arg(shown[0], 0, 'f', 4).arg(table.remainingHa * 1e4)));
        const UsageTable::Input input = verdantiEntradaDoDesenho(host.drawing());
        for (int i = 0; i < table.overlaps.size(); ++i) {
            const LandTable::Overlap& o = table.overlaps[i];
            const UsageTable::Rings a = LandTable::rings(input, o.layersA, nullptr);
            const UsageTable::Rings b = LandTable::rings(input, o.layersB, nullptr);
            // The common part is all of A minus the part of A that B leaves uncovered. In the
            // twoOverlaps fixture that would be 90,000 - 60,000 = 30,000 m² for ov:0.
            const double common = UsageTable::uncoveredArea(a, {}) - UsageTable::uncoveredArea(a, b);
            QVERIFY2(common > 0, qPrintable(o.nameA + " × " + o.nameB));
            QVERIFY2(near(shown[i + 1], common, 1e-6),
                     qPrintable(QStringLiteral("%1 × %2: %3 against %4")
                                    .arg(o.nameA, o.nameB)
                                    .arg(shown[i + 1], 0, 'f', 6)
                                    .arg(common, 0, 'f', 6)));
        }
    }
};

// Supplies main() with the application object that widgets need. The class has Q_OBJECT and is
// defined in a .cpp, so the generated .moc has to be included after it.
QTEST_MAIN(TestGerarTabelaRealce)
#include "tst_gerartabela_realce.moc"
