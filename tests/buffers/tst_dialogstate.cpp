// One computation per state in the APP and road dialogs: the rings a state gives are built once
// and the very same rings (shared data, not an equal copy) are previewed, totalled, returned
// again and handed to the drawing on writing. A dialog that buffered, united or clipped again
// for the total or for the write would hand over rings of its own, and these checks fail.
#include "AppDialog.h"
#include "RoadDialog.h"
#include "SettingsFolder.h"
#include "StandinDesenho.h"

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

// Whether the two lists hold the same rings of one computation: the list itself shared, or
// else every ring's points shared.
bool sameComputation(const ZavriRings& a, const ZavriRings& b)
{
    if (a.isEmpty() || a.size() != b.size())
        return false;
    if (a.isSharedWith(b))
        return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!a[i].isSharedWith(b[i]))
            return false;
    return true;
}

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
        const ZavriRings shown = drawing.preview()->rings;
        const ZavriRings first = dialog.appPolygons();
        QVERIFY(sameComputation(shown, first));
        QVERIFY(dialog.totalAreaM2() > 0);
        QVERIFY(sameComputation(first, dialog.appPolygons()));
        QVERIFY(dialog.apply() > 0);
        QVERIFY(sameComputation(first, drawing.written));

        // A new distance is a new state: computed anew, then served alike.
        dialog.findChild<QDoubleSpinBox*>("appDistance")->setValue(45);
        const ZavriRings second = dialog.appPolygons();
        QVERIFY(!sameComputation(first, second));
        QVERIFY(sameComputation(second, drawing.preview()->rings));
        QVERIFY(dialog.totalAreaM2() > 0);
        QVERIFY(dialog.apply() > 0);
        QVERIFY(sameComputation(second, drawing.written));
    }

    void roadDialog()
    {
        RecordingDrawing drawing;
        const RoadBuffer::Ring trace{{E0 - 50, N0 + 500}, {E0 + 500, N0 + 520}, {E0 + 1100, N0 + 480}};
        RoadDialog dialog(&drawing, trace, QStringLiteral("Perimetro"), nullptr, {0, 0});
        const ZavriRings first = dialog.roadPolygons();
        QVERIFY(sameComputation(drawing.preview()->rings, first));
        QVERIFY(dialog.totalAreaM2() > 0);
        QVERIFY(sameComputation(first, dialog.roadPolygons()));
        QVERIFY(dialog.apply() > 0);
        QVERIFY(sameComputation(first, drawing.written));

        dialog.findChild<QDoubleSpinBox*>("roadWidth")->setValue(13.5);
        const ZavriRings second = dialog.roadPolygons();
        QVERIFY(!sameComputation(first, second));
        QVERIFY(sameComputation(second, drawing.preview()->rings));
        QVERIFY(dialog.apply() > 0);
        QVERIFY(sameComputation(second, drawing.written));
    }
};

QTEST_MAIN(TestDialogState)
#include "tst_dialogstate.moc"
