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

#include <functional>
#include <memory>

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

    void oneComputationPerState_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");  // the spin box whose new value is a new state
        QTest::addColumn<double>("value");
        QTest::newRow("APP") << "app" << "appDistance" << 45.0;
        QTest::newRow("road") << "road" << "roadWidth" << 13.5;
    }

    void oneComputationPerState()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        QFETCH(double, value);
        RecordingDrawing drawing;
        std::unique_ptr<QDialog> owner;
        std::function<ZavriRings()> polygons;
        std::function<double()> total;
        std::function<int()> apply, computations;
        if (dialog == "app") {
            AppPlan plan;
            plan.springs = {QPointF(E0 + 300, N0 + 300)};
            // Reaching out of the property, so the state is buffered, united and clipped.
            plan.streams = {{{E0 - 100, N0 + 500}, {E0 + 400, N0 + 560}, {E0 + 900, N0 + 480}}};
            auto* d = new AppDialog(&drawing, plan, QStringLiteral("Perimetro"), QStringLiteral("APP"));
            owner.reset(d);
            polygons = [d] { return d->appPolygons(); };
            total = [d] { return d->totalAreaM2(); };
            apply = [d] { return d->apply(); };
            computations = [d] { return d->computations(); };
        } else {
            const RoadBuffer::Ring trace{{E0 - 50, N0 + 500}, {E0 + 500, N0 + 520}, {E0 + 1100, N0 + 480}};
            auto* d = new RoadDialog(&drawing, trace, QStringLiteral("Perimetro"), nullptr, {0, 0});
            owner.reset(d);
            polygons = [d] { return d->roadPolygons(); };
            total = [d] { return d->totalAreaM2(); };
            apply = [d] { return d->apply(); };
            computations = [d] { return d->computations(); };
        }
        QCOMPARE(computations(), 1);
        const ZavriRings first = polygons();
        QCOMPARE(drawing.preview()->rings, first);
        QVERIFY(total() > 0);
        QCOMPARE(polygons(), first);
        QVERIFY(apply() > 0);
        QCOMPARE(drawing.written, first);
        QCOMPARE(computations(), 1);

        // A new value is a new state: computed anew, once, then served alike.
        owner->findChild<QDoubleSpinBox*>(field)->setValue(value);
        QCOMPARE(computations(), 2);
        const ZavriRings second = polygons();
        QVERIFY(second != first);
        QCOMPARE(drawing.preview()->rings, second);
        QVERIFY(total() > 0);
        QVERIFY(apply() > 0);
        QCOMPARE(drawing.written, second);
        QCOMPARE(computations(), 2);
    }
};

QTEST_MAIN(TestDialogState)
#include "tst_dialogstate.moc"
