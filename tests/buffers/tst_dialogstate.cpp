// One computation per state in the APP and road dialogs: the rings a state gives are computed
// once, then previewed, totalled, returned again and handed to the drawing on writing; a new
// state is computed once more. The dialogs count their computations, and the rings shown,
// returned and written are the same.
#include "buffers/AppDialog.h"
#include "buffers/RoadDialog.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinDesenho.h"

#include <QDoubleSpinBox>
#include <QtTest>

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// A stand-in drawing that keeps the rings it was asked to write, as it got them.
class RecordingDrawing : public Standin::Desenho {
public:
    RecordingDrawing()
    {
        putEntity(QStringLiteral("Perimetro"),
                  {{E0, N0}, {E0 + 1000, N0}, {E0 + 1000, N0 + 1000}, {E0, N0 + 1000}, {E0, N0}});
    }
    QVector<int> addPolylines(const ZavriRings& rings, const QString& layer, const ZavriRings& lines,
                              const QString& linesLayer) override
    {
        written = rings;
        return Standin::Desenho::addPolylines(rings, layer, lines, linesLayer);
    }
    ZavriRings written;
};

}  // namespace

class TestDialogState : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Standin::SettingsFolder> settings_;

private slots:
    void init() { settings_ = std::make_unique<Standin::SettingsFolder>(); }
    void cleanup() { settings_.reset(); }

    void appDialog()
    {
        RecordingDrawing drawing;
        AppPlan plan;
        plan.springs = {QPointF(E0 + 300, N0 + 300)};
        // Reaching out of the property, so the state is buffered, united and clipped.
        plan.streams = {{{E0 - 100, N0 + 500}, {E0 + 400, N0 + 560}, {E0 + 900, N0 + 480}}};
        AppDialog dialog(&drawing, plan, QStringLiteral("Perimetro"), QStringLiteral("APP"));
        QCOMPARE(dialog.computations(), 1);
        const ZavriRings first = dialog.appPolygons();
        QCOMPARE(drawing.preview()->rings, first);
        QVERIFY(dialog.totalAreaM2() > 0);
        QCOMPARE(dialog.appPolygons(), first);
        QVERIFY(dialog.apply() > 0);
        QCOMPARE(drawing.written, first);
        QCOMPARE(dialog.computations(), 1);

        // A new distance is a new state: computed anew, once, then served alike.
        dialog.findChild<QDoubleSpinBox*>("appDistance")->setValue(45);
        QCOMPARE(dialog.computations(), 2);
        const ZavriRings second = dialog.appPolygons();
        QVERIFY(second != first);
        QCOMPARE(drawing.preview()->rings, second);
        QVERIFY(dialog.totalAreaM2() > 0);
        QVERIFY(dialog.apply() > 0);
        QCOMPARE(drawing.written, second);
        QCOMPARE(dialog.computations(), 2);
    }

    void roadDialog()
    {
        RecordingDrawing drawing;
        const RoadBuffer::Ring trace{{E0 - 50, N0 + 500}, {E0 + 500, N0 + 520}, {E0 + 1100, N0 + 480}};
        RoadDialog dialog(&drawing, trace, QStringLiteral("Perimetro"), nullptr, {0, 0});
        QCOMPARE(dialog.computations(), 1);
        const ZavriRings first = dialog.roadPolygons();
        QCOMPARE(drawing.preview()->rings, first);
        QVERIFY(dialog.totalAreaM2() > 0);
        QCOMPARE(dialog.roadPolygons(), first);
        QVERIFY(dialog.apply() > 0);
        QCOMPARE(drawing.written, first);
        QCOMPARE(dialog.computations(), 1);

        dialog.findChild<QDoubleSpinBox*>("roadWidth")->setValue(13.5);
        QCOMPARE(dialog.computations(), 2);
        const ZavriRings second = dialog.roadPolygons();
        QVERIFY(second != first);
        QCOMPARE(drawing.preview()->rings, second);
        QVERIFY(dialog.apply() > 0);
        QCOMPARE(drawing.written, second);
        QCOMPARE(dialog.computations(), 2);
    }
};

QTEST_MAIN(TestDialogState)
#include "tst_dialogstate.moc"
