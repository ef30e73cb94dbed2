// Inserir APP through the stand-in host: the question, the spring and watercourse inputs, the
// dialog's real modal loop, what is written (areas against GEOS), the texts a person reads and
// the settings the dialog keeps.
#include "buffers/AppDialog.h"
#include "standin/DrawingBuilder.h"
#include "GeosOracle.h"
#include "landuse/LandTable.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"
#include "formats/Geometria.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

using Standin::DrawingBuilder;

namespace {

// Drives the APP command as a person would and measures what lands in the drawing. start() queues
// the answer to the opening question and runs the command, which returns once it waits for points;
// a test then hands points over, and an empty input opens the dialog. That dialog is modal and
// runs inside the call, so its answer has to be queued beforehand. Other tests construct AppDialog
// directly on a drawing, mostly one from farm(). Several areas are compared with geosArea(), which
// builds the same shapes without the module's own code.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;
constexpr double kPi = 3.14159265358979323846;

// hypot(10, 30) = 31.6 m from the stream's first point, so the 50 m circle and the 30 m strip
// overlap and a united APP is a single polygon.
const QPointF kSpring(E0 + 390, N0 + 470);  // beside the head of the stream
// Two legs of hypot(150, 20) = 151.33 m, 302.7 m in all. The line stays at least 300 m from the
// farm's edges, so the clip does not touch its strip at the distances used here.
const ZavriRing kStream{{E0 + 400, N0 + 500}, {E0 + 550, N0 + 520}, {E0 + 700, N0 + 500}};

// The first corner is repeated at the end, so the ring is closed explicitly.
ZavriRing square(double x, double y, double size)
{
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
}

// A 100 ha square property at UTM magnitudes.
DrawingBuilder farm(const QString& perimeterLayer = QStringLiteral("Perimetro"))
{
    DrawingBuilder b;
    b.zone(23).polygon(perimeterLayer, square(E0, N0, 1000));
    return b;
}

// QSettings cannot be copied, so the object is passed on straight from the call. A new one is
// opened at each use, and Qt lets objects on the same store within a process see one another's
// changes.
QSettings store() { return verdantiSettings(); }

// A missing label yields a marked text instead of a null pointer, so the comparison fails and
// names the label.
QString labelText(QDialog& d, const char* name)
{
    auto* l = d.findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

// isHidden() tells whether the widget itself was hidden and does not need the dialog on screen,
// whereas isVisible() would be false in a dialog not yet shown. A name that is not found counts as
// not shown.
bool shown(QDialog& d, const char* name)
{
    auto* w = d.findChild<QWidget*>(name);
    return w && !w->isHidden();
}

QDoubleSpinBox* spin(QDialog& d, const char* name) { return d.findChild<QDoubleSpinBox*>(name); }

// The GEOS area of the springs' circles and the streams' buffers, united, clipped to the ring.
double geosArea(const QVector<QPointF>& springs, double radius, const QVector<ZavriRing>& streams, double reach,
                const ZavriRing& clip = {})
{
    // The union starts as null because unite() returns the other side for a null one, which spares
    // a special case for the first shape. intersect() does the same, so a clip needs at least one
    // spring or stream; with none, the area of the clip itself would come back. The calls consume
    // the geometries, so nothing is destroyed here.
    GeosOracle::Context g;
    GEOSGeometry* all = nullptr;
    for (const QPointF& s : springs)
        all = g.unite(all, g.buffer(g.point(s), radius));
    for (const ZavriRing& s : streams)
        all = g.unite(all, g.buffer(g.line(s), reach));
    if (!clip.isEmpty())
        all = g.intersect(all, g.polygon(clip));
    return g.area(all);
}

}  // namespace

class TestApp : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init() can open a settings folder before each test row and cleanup()
    // can drop it afterwards. A class or radius stored by one row must not become the default that
    // the next one opens with.
    std::unique_ptr<Standin::SettingsFolder> settings_;

    // Runs the command up to the question and answers it.
    static void start(Standin::Host& host, int answer)
    {
        // The question is answered from the queue while the command runs, so the answer must be
        // there first.
        host.answerYesNoCancel(answer);
        verdantiInserirApp(&host);
    }

private slots:
    void init() { settings_ = std::make_unique<Standin::SettingsFolder>(); }
    void cleanup() { settings_.reset(); }

    void withoutDrawing()
    {
        Standin::Host host;
        // The command stops at the message: the box is the sole prompt, and endCommand is not
        // called.
        verdantiInserirApp(&host);
        QCOMPARE(host.prompts().size(), 1);
        QCOMPARE(host.prompts()[0].kind, QStringLiteral("messageBox"));
        QVERIFY(host.prompts()[0].parentWasNull);
        QCOMPARE(host.prompts()[0].title, QStringLiteral("Inserir APP"));
        QCOMPARE(host.prompts()[0].text, QStringLiteral("Abra um desenho primeiro."));
        QCOMPARE(host.log().count("endCommand"), 0);
    }

    // The chain of inputs as a person walks it: each row's steps, and what is left behind.
    void sessions_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("steps");  // springs | stream | enter | click | esc | accept | cancel
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<int>("written");  // closed polylines on APP, -1: no dialog
        QTest::addColumn<int>("endCommands");

        const QString streamsNow = QStringLiteral("Inserir APP: 1 nascente(s) marcada(s). Agora desenhe os cursos d'água.");
        // The %1 in the last message is filled in by the test with the area measured in the
        // drawing, as the union of circle and strip has no simple figure to write down here.
        QTest::newRow("springs, then a stream, accepted")
            << int(QMessageBox::Yes) << QStringList{"springs", "stream", "enter", "accept"}
            << QStringList{streamsNow, "APP criada na camada APP: 1 polígono(s), %1 ha (1 nascente(s), 1 curso(s) "
                                       "d'água). Ctrl+Z desfaz."}
            << 1 << 1;
        QTest::newRow("No, then one stream")
            << int(QMessageBox::No) << QStringList{"stream", "enter", "accept"}
            << QStringList{"APP criada na camada APP: 1 polígono(s), %1 ha (0 nascente(s), 1 curso(s) d'água). "
                           "Ctrl+Z desfaz."}
            << 1 << 1;
        // π × 50² = 7853.98 m², written out as 0,7854 ha, so this text is checked against a figure
        // that does not come from the drawing.
        QTest::newRow("springs only")
            << int(QMessageBox::Yes) << QStringList{"springs", "enter", "accept"}
            << QStringList{streamsNow, "APP criada na camada APP: 1 polígono(s), 0,7854 ha (1 nascente(s), 0 curso(s) "
                                       "d'água). Ctrl+Z desfaz."}
            << 1 << 1;
        // One point is not a line. It still ends the input as an empty one would, so the dialog
        // opens at this step and the list of streams stays empty.
        QTest::newRow("a one-click stream ends the input and is not kept")
            << int(QMessageBox::Yes) << QStringList{"springs", "click", "accept"}
            << QStringList{streamsNow, "APP criada na camada APP: 1 polígono(s), 0,7854 ha (1 nascente(s), 0 curso(s) "
                                       "d'água). Ctrl+Z desfaz."}
            << 1 << 1;
        // No dialog opens, hence -1, and yet endCommand is expected because the input was
        // finished. The rows that stop with Esc or at the question expect none.
        QTest::newRow("nothing entered")
            << int(QMessageBox::No) << QStringList{"enter"}
            << QStringList{"Inserir APP: nenhuma nascente nem curso d'água — nada foi criado."} << -1 << 1;
        QTest::newRow("Cancelar in the dialog")
            << int(QMessageBox::No) << QStringList{"stream", "enter", "cancel"}
            << QStringList{"Inserir APP: cancelado (nada foi criado)."} << 0 << 1;
        QTest::newRow("Cancel at the question") << int(QMessageBox::Cancel) << QStringList{}
                                                << QStringList{"Inserir APP: cancelado."} << -1 << 0;
        QTest::newRow("Esc at the springs") << int(QMessageBox::Yes) << QStringList{"esc"} << QStringList{} << -1 << 0;
        QTest::newRow("Esc at the first stream")
            << int(QMessageBox::Yes) << QStringList{"springs", "esc"} << QStringList{streamsNow} << -1 << 0;
        QTest::newRow("Esc at the second stream")
            << int(QMessageBox::No) << QStringList{"stream", "esc"} << QStringList{} << -1 << 0;
    }

    void sessions()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, status);
        QFETCH(int, written);
        QFETCH(int, endCommands);
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().build());
        start(host, answer);
        // Layers are there whatever the user does next.
        QVERIFY(d->layer("APP"));
        QCOMPARE(d->layer("APP")->color, LandTable::featureColor("APP"));
        QVERIFY(d->layer("Hidrografia"));
        QCOMPARE(d->layer("Hidrografia")->color, QColor("#1e88e5"));

        QVector<QPointF> springs;
        QVector<ZavriRing> streams;
        for (const QString& step : steps) {
            if (step == "accept" || step == "cancel") {
                // The dialog step was queued before the input that opens it.
                continue;
            }
            QVERIFY2(d->inputPointsRequest(), qPrintable("no input pending at " + step));
            if (step == "esc") {
                QVERIFY(d->cancelInputPoints());
                continue;
            }
            // An answer is queued just for the rows that reach the dialog, right before the step
            // that opens it. In the row with nothing entered it would stay in the queue and fail
            // the check on unusedAnswers().
            if (steps.contains("accept") || steps.contains("cancel")) {
                if (step == "enter" || step == "click")
                    host.answerDialog([accept = steps.contains("accept")](QDialog& dlg) {
                        accept ? dlg.accept() : dlg.reject();
                    });
            }
            if (step == "springs") {
                // Springs are asked for in mode 1 and watercourses in mode 0. A mismatch means
                // that the command stands at another point of its chain than the step.
                QCOMPARE(d->inputPointsRequest()->mode, 1);
                springs = {kSpring};
                QVERIFY(d->completeInputPoints(springs));
            } else if (step == "stream") {
                QCOMPARE(d->inputPointsRequest()->mode, 0);
                streams << kStream;
                QVERIFY(d->completeInputPoints(kStream));
            } else if (step == "click") {
                QVERIFY(d->completeInputPoints({QPointF(E0 + 10, N0 + 10)}));
            } else {
                QVERIFY(d->completeInputPoints({}));
            }
        }
        // Nothing is left waiting for the user: an ended input leaves no step behind.
        QVERIFY(!d->inputPointsRequest());
        QCOMPARE(host.log().count("endCommand"), endCommands);
        QCOMPARE(host.log().count("execDialog"), written < 0 ? 0 : 1);
        const ZavriRings app = d->entitiesOn("APP");
        // Both -1 and 0 mean an empty APP layer; the difference, whether a dialog was run, is
        // checked just above.
        QCOMPARE(int(app.size()), std::max(0, written));
        double area = 0;
        for (const ZavriRing& r : app)
            area += Geometria::area(r);
        if (written > 0) {
            // 50 m and 30 m are what the dialog proposes with empty settings, and the clip is on
            // by default. The tolerance is relative: for a lone circle of 7854 m² it allows about
            // 1.6 m².
            const double expected = geosArea(springs, 50, streams, 30, square(E0, N0, 1000));
            QVERIFY2(std::abs(area - expected) < 2e-4 * expected, qPrintable(QString::number(area - expected)));
            // One undo step has to cover the polygons and the traced lines together, or the Ctrl+Z
            // promised in the message would leave part of them behind.
            QCOMPARE(d->undoSteps(), 1);
            // The traced watercourses stay as lines on Hidrografia.
            QCOMPARE(d->entitiesOn("Hidrografia"), streams);
        }
        QStringList want = status;
        if (!want.isEmpty() && want.last().contains("%1"))
            want.last() = want.last().arg(br().toString(area / 10000.0, 'f', 4));
        QCOMPARE(host.statusMessages(), want);
        QVERIFY(host.unusedAnswers().isEmpty());
        if (written < 0)
            QVERIFY(!d->preview());
    }

    void inputPrompts()
    {
        // Stored before the command starts, since the first input already shows the radius. 42.5
        // differs from the default of 50, so a mark of that size proves that the setting was read.
        store().setValue("APP/raioNascente", 42.5);
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().build());
        start(host, QMessageBox::Yes);
        QCOMPARE(host.prompts()[0].text,
                 QStringLiteral("Existe alguma nascente no projeto?\n\nSim: você marca todas as nascentes (um clique "
                                "em cada), depois desenha os cursos d'água."));
        QVERIFY(host.prompts()[0].parentWasNull);
        QCOMPARE(d->inputPointsRequest()->prompt,
                 QStringLiteral("Nascentes — clique em cada nascente · Backspace desfaz a última · Enter: passa pros "
                                "cursos d'água · Esc cancela"));
        QCOMPARE(d->inputPointsRequest()->markRadius, 42.5);
        QCOMPARE(d->inputPointsRequest()->color, QColor("#1e88e5"));
        QCOMPARE(d->inputPointsRequest()->flag, 1);
        // Completing the springs opens the request for the first watercourse within the same call,
        // so the request read below is a new one.
        QVERIFY(d->completeInputPoints({kSpring, kSpring + QPointF(100, 0)}));
        QCOMPARE(d->inputPointsRequest()->prompt,
                 QStringLiteral("Cursos d'água — 0 desenhado(s) · desenhe pelo eixo · Enter fecha a linha e começa "
                                "outra · Enter sem linha: projetar a APP · Esc cancela tudo"));
        QCOMPARE(d->inputPointsRequest()->markRadius, 0.0);
        QVERIFY(d->completeInputPoints(kStream));
        QVERIFY(d->inputPointsRequest()->prompt.startsWith(QStringLiteral("Cursos d'água — 1 desenhado(s)")));
        // The sketch shows what was entered so far, with the springs at their radius.
        QCOMPARE(d->sketch().lines, ZavriRings{kStream});
        QCOMPARE(d->sketch().points.size(), 2);
        QCOMPARE(d->sketch().radius, 42.5);
        QString head;
        // The text is copied inside the callback because the dialog is over once the input call
        // returns.
        host.answerDialog([&](QDialog& dlg) {
            head = labelText(dlg, "appHead");
            dlg.reject();
        });
        QVERIFY(d->completeInputPoints({}));
        // The length is the sum of both legs, 2 × 151.33 = 302.7 m, written with a decimal comma.
        QCOMPARE(head, QStringLiteral("2 nascente(s) · 1 curso(s) d'água (%1 m)")
                           .arg(br().toString(2 * std::hypot(150.0, 20.0), 'f', 1)));
        // The dialog step cleared the sketch before the dialog.
        QCOMPARE(d->sketch().lines.size(), 0);
        QCOMPARE(d->sketch().radius, 0.0);
    }

    // Which parts of the dialog a plan shows, and where the focus lands.
    void dialogSections_data()
    {
        QTest::addColumn<bool>("springs");
        QTest::addColumn<bool>("streams");
        QTest::addColumn<QString>("focus");
        QTest::newRow("springs only") << true << false << "appSpringRadius";
        QTest::newRow("streams only") << false << true << "appDistance";
        QTest::newRow("both") << true << true << "appDistance";
    }

    void dialogSections()
    {
        QFETCH(bool, springs);
        QFETCH(bool, streams);
        QFETCH(QString, focus);
        // Declared before the dialog, the drawing is destroyed after it. The dialog gets a bare
        // pointer and does not keep the drawing alive.
        auto d = farm().build();
        AppPlan plan;
        if (springs)
            plan.springs = {kSpring};
        if (streams)
            plan.streams = {kStream};
        AppDialog dlg(d.get(), plan, "Perimetro", "APP");
        dlg.show();
        // Focus settles once the window is up, so the wait must come before focusWidget() is read.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.objectName(), QStringLiteral("appDialog"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Inserir APP"));
        QCOMPARE(shown(dlg, "appSpringRadius"), springs);
        for (const char* n : {"appTable", "appDistance", "appBedHint", "appKeepLine"})
            QVERIFY2(shown(dlg, n) == streams, n);
        QVERIFY(!shown(dlg, "appBedWidth"));  // class 0
        QVERIFY(shown(dlg, "appLayer") && shown(dlg, "appUnite") && shown(dlg, "appClip") && shown(dlg, "appInfo"));
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
        auto* table = dlg.findChild<QTableWidget*>("appTable");
        // Row numbers are class numbers: row 0 carries 30 m and row 4, the highest class, 500 m.
        QCOMPARE(table->item(4, 0)->text(), QStringLiteral("mais de 600 m"));
        QCOMPARE(table->item(4, 1)->text(), QStringLiteral("500 m"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("30 m"));
    }

    // The stored class opens the dialog clamped; only class 0 or below takes the stored distance.
    void storedClass_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("bed");
        QTest::addColumn<bool>("bedShown");
        // 9 is brought down to 4, the highest class. The class's own 500 m are used, and the bed
        // opens at its lower bound, 600 m.
        QTest::newRow("9 opens the widest class") << 9 << 4 << 500.0 << 600.0 << true;
        // Raised to 0. This class adds no bed, so the box is hidden at 0, and the distance is the
        // stored 45 m instead of the table's 30 m.
        QTest::newRow("-2 opens class 0 with the stored distance") << -2 << 0 << 45.0 << 0.0 << false;
        QTest::newRow("1 keeps the class distance") << 1 << 1 << 50.0 << 10.0 << true;
    }

    void storedClass()
    {
        QFETCH(int, stored);
        QFETCH(int, row);
        QFETCH(double, distance);
        QFETCH(double, bed);
        QFETCH(bool, bedShown);
        store().setValue("APP/classe", stored);
        // 45 m is stored for all three rows, so the rows that open classes 1 and 4 show that it is
        // ignored there.
        store().setValue("APP/distancia", 45.0);
        AppPlan plan;
        plan.streams = {kStream};
        // No drawing is passed: the constructor has to work with a null pointer and without a
        // perimeter to clip to.
        AppDialog dlg(nullptr, plan, "Perimetro", "APP");
        QCOMPARE(dlg.findChild<QTableWidget*>("appTable")->currentRow(), row);
        QCOMPARE(spin(dlg, "appDistance")->value(), distance);
        QCOMPARE(spin(dlg, "appBedWidth")->value(), bed);
        QCOMPARE(!spin(dlg, "appBedWidth")->isHidden(), bedShown);
        QCOMPARE(dlg.plan().bedWidth, bed);
    }

    // Class 1 with a 20 m bed, then class 2: the bed is raised to 50 m, the strip reaches 125 m.
    void classRaisesBed()
    {
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().build());
        // With the clip off, the expected area further down is the plain buffer of the stream.
        store().setValue("APP/recortar", false);
        start(host, QMessageBox::No);
        QString hint, hintBack;
        double bedBack = -1;
        host.answerDialog([&](QDialog& dlg) {
            // The callback receives a plain QDialog. The cast holds because this command opens an
            // AppDialog, and it gives access to plan() and selectClass().
            auto& app = static_cast<AppDialog&>(dlg);
            auto* table = dlg.findChild<QTableWidget*>("appTable");
            // Cells belong to the table's viewport, so the click is sent there, at the centre of
            // the cell's rectangle. It goes through the table's own selection as a person's click
            // does, unlike the selectClass() calls below.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 0)).center());
            spin(dlg, "appBedWidth")->setValue(20);
            QCOMPARE(app.plan().bedWidth, 20.0);
            // 20 m is under the lower bound of class 2, so the box's new minimum of 50 lifts the
            // value. Half the bed plus the class's distance gives 50 / 2 + 100 = 125 m from the
            // axis.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(2, 1)).center());
            hint = labelText(dlg, "appBedHint");
            QCOMPARE(spin(dlg, "appBedWidth")->minimum(), 50.0);
            // Passing through class 0 sets the bed to 0 and hides its box. On the return to class
            // 2 it must rise to 50 again, or the written strip would not reach the 125 m compared
            // below.
            app.selectClass(0);
            hintBack = labelText(dlg, "appBedHint");
            bedBack = spin(dlg, "appBedWidth")->value();
            QVERIFY(spin(dlg, "appBedWidth")->isHidden());
            app.selectClass(2);
            dlg.accept();
        });
        QVERIFY(d->completeInputPoints(kStream));
        QVERIFY(d->completeInputPoints({}));
        QCOMPARE(hint, QStringLiteral("Rio de 50 a 200 m: a faixa conta da margem — do eixo desenhado são 25,00 + 100,00 "
                                      "= <b>125,00 m</b> de cada lado."));
        QCOMPARE(hintBack, QStringLiteral("Menos de 10 m: a faixa conta a partir da linha desenhada."));
        QCOMPARE(bedBack, 0.0);
        const ZavriRings app = d->entitiesOn("APP");
        QCOMPARE(app.size(), 1);
        const double expected = geosArea({}, 0, {kStream}, 125);
        QVERIFY2(std::abs(Geometria::area(app[0]) - expected) < 2e-4 * expected,
                 qPrintable(QString::number(Geometria::area(app[0]) - expected)));
        QCOMPARE(store().value("APP/classe").toInt(), 2);
        QVERIFY(!store().contains("APP/distancia"));  // written for class 0 only
    }

    // Union off: overlapping pieces are written one closed polyline each and all counted.
    void uniteOff()
    {
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().build());
        start(host, QMessageBox::Yes);
        QString info;
        host.answerDialog([&](QDialog& dlg) {
            dlg.findChild<QCheckBox*>("appUnite")->setChecked(false);
            info = labelText(dlg, "appInfo");
            dlg.accept();
        });
        // Centres 60 m apart with a radius of 50 m make the circles overlap. With the union off
        // both count whole, 2 × 7854 m² = 1.5708 ha, so the shared part is counted twice.
        QVERIFY(d->completeInputPoints({kSpring, kSpring + QPointF(60, 0)}));
        QVERIFY(d->completeInputPoints({}));
        const ZavriRings app = d->entitiesOn("APP");
        QCOMPARE(app.size(), 2);
        const double each = Geometria::area(app[0]);
        QVERIFY(std::abs(each - kPi * 2500) < 1.0);
        QVERIFY(info.endsWith(QStringLiteral(" · 2 polígono(s)")));
        QVERIFY(info.contains(QStringLiteral("<b>%1 ha</b>").arg(br().toString(2 * each / 10000, 'f', 4))));
        QCOMPARE(host.statusMessages().last(),
                 QStringLiteral("APP criada na camada APP: 2 polígono(s), %1 ha (2 nascente(s), 0 curso(s) d'água). "
                                "Ctrl+Z desfaz.")
                     .arg(br().toString((Geometria::area(app[0]) + Geometria::area(app[1])) / 10000, 'f', 4)));
    }

    // The perimeter is found by the layer-name key, on under the drawing's own spelling.
    void perimeterRule_data()
    {
        QTest::addColumn<QString>("drawnLayer");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("clipEnabled");
        QTest::newRow("same spelling") << "Perimetro" << true << true;
        QTest::newRow("accented, as Gerar Tabela accepts it") << "Perímetro" << true << true;
        QTest::newRow("upper case with underscore") << "PERIMETRO_" << true << true;
        // A layer that is off gives no perimeter: the clip is disabled, with the same text as when
        // no closed ring exists.
        QTest::newRow("switched off") << "Perímetro" << false << false;
        QTest::newRow("another layer") << "Divisa" << true << false;
    }

    void perimeterRule()
    {
        QFETCH(QString, drawnLayer);
        QFETCH(bool, on);
        QFETCH(bool, clipEnabled);
        DrawingBuilder b = farm(drawnLayer);
        b.layer(drawnLayer, Qt::red, on);
        // Open lines and a closed triangle of 3 points (4 with the closure) are no perimeter ring.
        b.line(drawnLayer, {{E0, N0}, {E0 + 10, N0}});
        auto d = b.build();
        AppPlan plan;
        plan.springs = {QPointF(E0 + 1000, N0 + 500)};  // on the edge: half outside
        AppDialog dlg(d.get(), plan, "Perimetro", "APP");
        auto* clip = dlg.findChild<QCheckBox*>("appClip");
        QCOMPARE(clip->isEnabled(), clipEnabled);
        QCOMPARE(clip->isChecked(), clipEnabled);
        QCOMPARE(clip->text(), clipEnabled ? QStringLiteral("Recortar no Perímetro (a APP não passa do imóvel)")
                                           : QStringLiteral("Recortar no Perímetro (não há polígono fechado na camada "
                                                            "Perimetro)"));
        const double full = kPi * 2500;
        // The clip cuts the circle to π × 2500 / 2 = 3927 m², against 7854 m² without it. The area
        // shows that the ring was really used, beyond the box being ticked.
        QVERIFY(std::abs(dlg.totalAreaM2() - (clipEnabled ? full / 2 : full)) < 1.0);
        QStringList asked;
        for (const Standin::Call& c : d->log().of("isLayerOn"))
            asked << c.args.value(0).toString();
        // The drawing has to be asked once, under the name as drawn; a question about "Perimetro"
        // would miss a layer called "PERIMETRO_". For "Divisa" no claim is made about the calls.
        if (drawnLayer != "Divisa")
            QCOMPARE(asked, QStringList{drawnLayer});
    }

    // Everything clipped away: nothing to create, an empty preview.
    void allOutside()
    {
        auto d = farm().build();
        AppPlan plan;
        // 500 m off on both axes, far beyond the 50 m radius, so the clip leaves nothing.
        plan.springs = {QPointF(E0 - 500, N0 - 500)};
        AppDialog dlg(d.get(), plan, "Perimetro", "APP");
        QCOMPARE(labelText(dlg, "appInfo"), QStringLiteral("⚠ Nada pra criar — a APP ficaria toda fora do Perímetro."));
        QVERIFY(!dlg.findChild<QPushButton*>("appCreate")->isEnabled());
        QVERIFY(d->preview());
        QVERIFY(d->preview()->rings.isEmpty());
        // apply() is called directly, past the disabled button, and must still write nothing.
        QCOMPARE(dlg.apply(), 0);
        QCOMPARE(d->log().count("addPolylines"), 0);
        // Unticking the clip recomputes at once: the circle returns, the button is enabled and the
        // preview holds one ring.
        dlg.findChild<QCheckBox*>("appClip")->setChecked(false);
        QVERIFY(dlg.findChild<QPushButton*>("appCreate")->isEnabled());
        QCOMPARE(d->preview()->rings.size(), 1);
        QCOMPARE(d->preview()->color, QColor("#ff9800"));
    }

    // A "." typed alone as the decimal mark (the numeric keypad sends it) is the decimal comma,
    // never a thousands separator, and "1.234,5" is written as a Brazilian writes it; Enter then
    // creates the APP and keeps what was typed.
    void typedNumber_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("key");
        for (const char* typed : {"8.5", "8,5", "30.5"}) {
            // The expected value is the typed text with its comma turned into a dot, 8.5 for both
            // spellings. If the dot were read as a thousands mark, "30.5" would come out as 305.
            const double value = QString::fromLatin1(typed).replace(',', '.').toDouble();
            QTest::addRow("distance %s", typed) << "appDistance" << typed << value << "APP/distancia";
            QTest::addRow("spring radius %s", typed) << "appSpringRadius" << typed << value << "APP/raioNascente";
        }
        // Beside a comma, the dots stand between thousands.
        QTest::addRow("distance 1.234,5") << "appDistance" << "1.234,5" << 1234.5 << "APP/distancia";
        QTest::addRow("spring radius 1.234,5") << "appSpringRadius" << "1.234,5" << 1234.5 << "APP/raioNascente";
    }

    void typedNumber()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(double, value);
        QFETCH(QString, key);
        auto d = farm().build();
        AppPlan plan;
        // Springs and streams are both present, so either box is in play and its value gets
        // stored.
        plan.springs = {kSpring};
        plan.streams = {kStream};
        AppDialog dlg(d.get(), plan, "Perimetro", "APP");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QDoubleSpinBox* box = spin(dlg, qPrintable(field));
        box->setFocus();
        box->selectAll();
        // Keys arrive one at a time, so the box must also let through the unfinished texts on the
        // way, such as "1." and "1.234,".
        QTest::keyClicks(box, typed);
        QCOMPARE(box->value(), value);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The settings start empty, so the dialog stands in class 0, the class for which the
        // distance is stored.
        QCOMPARE(store().value(key).toDouble(), value);
    }

    // Enter presses "✔ Criar APP", whether or not the application has a style sheet (a host
    // without one shows which button a dialog takes for its default).
    void enterCreates_data()
    {
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("no style sheet") << QString();
        QTest::newRow("a style sheet") << QStringLiteral("QPushButton{padding:4px;}");
    }

    void enterCreates()
    {
        QFETCH(QString, styleSheet);
        qApp->setStyleSheet(styleSheet);
        auto d = farm().build();
        AppPlan plan;
        plan.streams = {kStream};
        AppDialog dlg(d.get(), plan, "Perimetro", "APP");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.findChild<QPushButton*>("appCreate")->isDefault());
        QVERIFY(!dlg.findChild<QPushButton*>("appCancel")->isDefault());
        QTest::keyClick(spin(dlg, "appDistance"), Qt::Key_Return);
        // The sheet belongs to the whole application. It is taken off ahead of the last
        // comparison, because a failed QCOMPARE returns at once and would leave it on for the
        // tests that follow.
        qApp->setStyleSheet(QString());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    // A perimeter vertex that cannot be measured is dropped as every command drops it, and the
    // dialog says so: the spring's circle inside the square is kept whole.
    void damagedPerimeter_data()
    {
        QTest::addColumn<QPointF>("bad");
        QTest::newRow("1e308") << QPointF(1e308, 1e308);
        QTest::newRow("NaN") << QPointF(qQNaN(), N0 + 500);
    }

    void damagedPerimeter()
    {
        QFETCH(QPointF, bad);
        DrawingBuilder b;
        // The bad point stands between the two corners of the east side, so without it the ring is
        // the farm's square again.
        b.zone(23).polygon("Perimetro", {{E0, N0}, {E0 + 1000, N0}, bad, {E0 + 1000, N0 + 1000}, {E0, N0 + 1000}, {E0, N0}});
        auto d = b.build();
        AppPlan plan;
        plan.springs = {kSpring};
        AppDialog dlg(d.get(), plan, "Perimetro", "APP");
        QVERIFY2(labelText(dlg, "appInfo").contains(verdantiAvisoDanificados(1)), qPrintable(labelText(dlg, "appInfo")));
        QVERIFY(dlg.findChild<QCheckBox*>("appClip")->isEnabled());
        // The expected circle comes from the module's own RoadBuffer, not from GEOS, so the match
        // can be held to 1e-6 m². A clip that cut off even a sliver would show.
        const double circle = Geometria::area(RoadBuffer::circle(kSpring, 50));
        QVERIFY2(std::abs(dlg.totalAreaM2() - circle) < 1e-6, qPrintable(QString::number(dlg.totalAreaM2(), 'f', 6)));
    }

    // Points the host hands over that cannot be measured are dropped on reading, as a drawing's
    // are, with the same warning: a stream vertex far off does not stretch the strip across the
    // farm, nor make the length infinite, and a spring out there is not counted.
    void damagedInput_data()
    {
        QTest::addColumn<ZavriRing>("springs");
        QTest::addColumn<ZavriRing>("stream");
        QTest::addColumn<int>("springsKept");
        // The bad vertex is put between good ones, and what is left without it is exactly kStream.
        // Length, area and the line on Hidrografia can therefore be compared with the undamaged
        // stream.
        QTest::newRow("stream vertex at 1e10")
            << ZavriRing{} << ZavriRing{kStream[0], kStream[1], {1e10, N0 + 510}, kStream[2]} << 0;
        QTest::newRow("stream vertex at 1e308")
            << ZavriRing{} << ZavriRing{kStream[0], kStream[1], {1e308, 1e308}, kStream[2]} << 0;
        QTest::newRow("stream vertex NaN")
            << ZavriRing{} << ZavriRing{kStream[0], {qQNaN(), N0}, kStream[1], kStream[2]} << 0;
        QTest::newRow("spring at 1e308") << ZavriRing{kSpring, {1e308, 1e308}} << kStream << 1;
        // The same bad point opens and closes the list, as in a closed ring, and the warning
        // expected below is still the one for 1.
        QTest::newRow("springs at both ends damaged")
            << ZavriRing{{1e308, 1e308}, kSpring, kSpring + QPointF(100, 0), kSpring + QPointF(0, 100), {1e308, 1e308}}
            << kStream << 3;
    }

    void damagedInput()
    {
        QFETCH(ZavriRing, springs);
        QFETCH(ZavriRing, stream);
        QFETCH(int, springsKept);
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().build());
        start(host, springs.isEmpty() ? QMessageBox::No : QMessageBox::Yes);
        if (!springs.isEmpty()) {
            QVERIFY(d->completeInputPoints(springs));
            QCOMPARE(host.statusMessages().value(0),
                     QStringLiteral("Inserir APP: %1 nascente(s) marcada(s). Agora desenhe os cursos d'água.")
                         .arg(springsKept));
        }
        QVERIFY(d->completeInputPoints(stream));
        QString head, info;
        host.answerDialog([&](QDialog& dlg) {
            head = labelText(dlg, "appHead");
            info = labelText(dlg, "appInfo");
            dlg.accept();
        });
        QVERIFY(d->completeInputPoints({}));
        // 302.7 m is the length of kStream alone. A far vertex left in would stretch it, and a NaN
        // would spoil the sum.
        QCOMPARE(head, QStringLiteral("%1 nascente(s) · 1 curso(s) d'água (%2 m)")
                           .arg(springsKept)
                           .arg(br().toString(2 * std::hypot(150.0, 20.0), 'f', 1)));
        QVERIFY2(info.contains(verdantiAvisoDanificados(1)), qPrintable(info));
        double area = 0;
        for (const ZavriRing& r : d->entitiesOn("APP"))
            area += Geometria::area(r);
        QVector<QPointF> kept;
        // NaN fails the comparisons and is dropped together with the huge values. Coordinates on
        // this farm stay under 1e7, well below the limit.
        for (const QPointF& p : springs)
            if (std::abs(p.x()) < 1e9 && std::abs(p.y()) < 1e9 && !kept.contains(p))
                kept << p;
        const double expected = geosArea(kept, 50, {kStream}, 30, square(E0, N0, 1000));
        QVERIFY2(std::abs(area - expected) < 2e-4 * expected, qPrintable(QString::number(area - expected)));
        QCOMPARE(d->entitiesOn("Hidrografia"), ZavriRings{kStream});
        QVERIFY(host.statusMessages().last().contains(QStringLiteral("(%1 nascente(s), 1 curso(s)").arg(springsKept)));
    }

    // A traced line left with fewer than two points draws nothing; tracing goes on.
    void damagedShortStream()
    {
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().build());
        start(host, QMessageBox::No);
        // One of the two points is infinite, so a single one is left. Unlike a true one-click
        // line, which opens the dialog, this must lead to a new request with the count still at 0.
        QVERIFY(d->completeInputPoints({kStream[0], {qInf(), qInf()}}));
        QVERIFY(d->inputPointsRequest());
        QVERIFY(d->inputPointsRequest()->prompt.startsWith(QStringLiteral("Cursos d'água — 0 desenhado(s)")));
        QVERIFY(d->completeInputPoints(kStream));
        QString info;
        host.answerDialog([&](QDialog& dlg) {
            // The dropped line is not in the plan, yet its damaged point must still be reported
            // once the dialog opens.
            info = labelText(dlg, "appInfo");
            dlg.reject();
        });
        QVERIFY(d->completeInputPoints({}));
        QVERIFY2(info.contains(verdantiAvisoDanificados(1)), qPrintable(info));
    }

    // The keys written on acceptance, and only those whose controls were in play.
    void settingsWritten_data()
    {
        QTest::addColumn<bool>("springs");
        QTest::addColumn<bool>("streams");
        QTest::addColumn<bool>("perimeter");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("springs only")
            << true << false << true << QStringList{"APP/raioNascente", "APP/recortar"};
        QTest::newRow("streams, no perimeter")
            << false << true << false << QStringList{"APP/classe", "APP/distancia", "APP/manterLinha"};
        QTest::newRow("both") << true << true << true
                              << QStringList{"APP/classe", "APP/distancia", "APP/manterLinha", "APP/raioNascente",
                                             "APP/recortar"};
    }

    void settingsWritten()
    {
        QFETCH(bool, springs);
        QFETCH(bool, streams);
        QFETCH(bool, perimeter);
        QFETCH(QStringList, keys);
        // The second drawing has no perimeter, so the clip box is out of play and its key must not
        // be written.
        auto d = perimeter ? farm().build() : DrawingBuilder().build();
        AppPlan plan;
        if (springs)
            plan.springs = {kSpring};
        if (streams)
            plan.streams = {kStream};
        {
            // The block destroys the first dialog before the second one is built. A rejected
            // dialog must leave the store empty, or its keys would mix with those checked below.
            AppDialog rejected(d.get(), plan, "Perimetro", "APP");
            rejected.done(QDialog::Rejected);
        }
        QCOMPARE(store().allKeys(), QStringList());
        AppDialog dlg(d.get(), plan, "Perimetro", "APP");
        // Radius and distance are changed in each row, even when their boxes are out of play, so a
        // key written for an unused control would turn up in the list.
        spin(dlg, "appSpringRadius")->setValue(75);
        spin(dlg, "appDistance")->setValue(35);
        dlg.findChild<QCheckBox*>("appKeepLine")->setChecked(false);
        if (perimeter)
            dlg.findChild<QCheckBox*>("appClip")->setChecked(false);
        dlg.done(QDialog::Accepted);
        // The order of allKeys() is not relied on: the list is sorted, and the expected ones are
        // written alphabetically. The distance is among the keys because the dialog opened in
        // class 0.
        QStringList got = store().allKeys();
        got.sort();
        QCOMPARE(got, keys);
        if (springs)
            QCOMPARE(store().value("APP/raioNascente").toDouble(), 75.0);
        if (streams) {
            QCOMPARE(store().value("APP/distancia").toDouble(), 35.0);
            QCOMPARE(store().value("APP/manterLinha").toBool(), false);
        }
        if (perimeter)
            QCOMPARE(store().value("APP/recortar").toBool(), false);
        QVERIFY(!d->preview());
    }

    // The layer the command proposes: the table's first named APP layer, else "APP".
    void proposedLayer_data()
    {
        QTest::addColumn<QStringList>("appLayers");
        QTest::addColumn<QString>("layer");
        QTest::newRow("default") << QStringList{"APP"} << "APP";
        QTest::newRow("blank first entry") << QStringList{"  ", "APP Rio"} << "APP Rio";
        QTest::newRow("placeholder first") << QStringList{"(nenhuma)", "APP Nascentes"} << "APP Nascentes";
        QTest::newRow("only blanks") << QStringList{""} << "APP";
    }

    void proposedLayer()
    {
        QFETCH(QStringList, appLayers);
        QFETCH(QString, layer);
        LandTable::Config config;
        // The names travel inside the drawing, in the JSON stored under "gerarTabela", and not in
        // the user's settings.
        config.appLayers = appLayers;
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().json("gerarTabela", config.toJson()).build());
        start(host, QMessageBox::No);
        QString proposed;
        host.answerDialog([&](QDialog& dlg) {
            proposed = dlg.findChild<QComboBox*>("appLayer")->currentText();
            dlg.accept();
        });
        QVERIFY(d->completeInputPoints(kStream));
        QVERIFY(d->completeInputPoints({}));
        QCOMPARE(proposed, layer);
        // An entry that was passed over must not have been turned into a layer on the way to the
        // proposal.
        for (const Standin::Layer& l : d->layers())
            QVERIFY2(!l.name.trimmed().isEmpty(), "a layer without a name");
        QVERIFY(d->layer(layer));
        QCOMPARE(d->entitiesOn(layer).size(), 1);
    }

    // A stream traced out and back to the point it started from: its APP is every segment's
    // strip and a circle round every vertex, as for the same trace ending 10 cm short of it.
    void tracedBackToStart_data()
    {
        QTest::addColumn<ZavriRing>("stream");
        // 20 m east, a short leg of hypot(10, 12) = 15.6 m to the north-east, then back over that
        // leg. The first row goes on to the exact starting point, the second stops at 441500.1.
        const ZavriRing out{{441500, 7419500}, {441520, 7419500}, {441530, 7419512}, {441520, 7419500}};
        QTest::newRow("back to its start") << (out + ZavriRing{{441500, 7419500}});
        QTest::newRow("10 cm short of its start") << (out + ZavriRing{{441500.1, 7419500}});
    }

    void tracedBackToStart()
    {
        QFETCH(ZavriRing, stream);
        DrawingBuilder b;
        // The trace lies at least 470 m inside this square, so the clip, on by default, takes
        // nothing off and the expected area needs no clipping.
        b.zone(23).polygon(QStringLiteral("Perimetro"), square(441000, 7419000, 1000));
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(b.build());
        start(host, QMessageBox::No);
        host.answerDialog([](QDialog& dlg) { dlg.accept(); });
        QVERIFY(d->completeInputPoints(stream));
        QVERIFY(d->completeInputPoints({}));
        const ZavriRings app = d->entitiesOn("APP");
        QCOMPARE(app.size(), 1);
        const double area = Geometria::area(app.first());
        // The pieces united one at a time, so no single overlay of them all is trusted.
        GeosOracle::Context g;
        GEOSGeometry* all = nullptr;
        // Each vertex gives a circle of 30 m radius and each segment a rectangle 60 m wide. The
        // circles cover the joins and round off the ends, so the union is the full buffer of the
        // line.
        for (int k = 0; k < stream.size(); ++k) {
            all = g.unite(all, g.buffer(g.point(stream[k]), 30));
            if (k + 1 < stream.size()) {
                const QPointF along = stream[k + 1] - stream[k];
                // n is the segment's normal, 30 m long: along = (20, 0) gives n = (0, 30). Taking
                // +n and -n at one end, then -n and +n at the other, keeps the rectangle from
                // crossing itself. Two equal neighbouring points would divide by zero; these
                // traces have none.
                const QPointF n = 30 * QPointF(-along.y(), along.x()) / std::hypot(along.x(), along.y());
                all = g.unite(all, g.polygon({stream[k] + n, stream[k] - n, stream[k + 1] - n, stream[k + 1] + n}));
            }
        }
        const double expected = g.area(all);
        QVERIFY2(std::abs(area - expected) < 2e-4 * expected,
                 qPrintable(QStringLiteral("written %1 m², pieces %2 m²").arg(area).arg(expected)));
        QCOMPARE(host.statusMessages().last(),
                 QStringLiteral("APP criada na camada APP: 1 polígono(s), %1 ha (0 nascente(s), 1 curso(s) d'água). "
                                "Ctrl+Z desfaz.")
                     .arg(br().toString(area / 10000, 'f', 4)));
    }

    // A watercourse that runs round a meadow leaves a hole in its APP: written as one ring,
    // the land-use table counts the outer area minus the hole.
    void holeCountsInTable()
    {
        ZavriRing loop;
        // 41 points over 97 % of a circle of 200 m radius, leaving a gap of about 38 m for the
        // closing segment. At 100 % the last point would fall on the first, and closing the loop
        // would repeat it.
        for (int i = 0; i <= 40; ++i) {
            const double t = 2 * kPi * i / 40 * 0.97;
            loop << QPointF(E0 + 500 + 200 * std::cos(t), N0 + 500 + 200 * std::sin(t));
        }
        loop << loop.first();  // the stream comes back to where it started
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().build());
        start(host, QMessageBox::No);
        host.answerDialog([](QDialog& dlg) { dlg.accept(); });
        QVERIFY(d->completeInputPoints(loop));
        QVERIFY(d->completeInputPoints({}));
        QCOMPARE(d->entitiesOn("APP").size(), 1);
        // A 30 m strip on either side of a 200 m circle is about π × (230² − 170²) = 75 400 m². If
        // the hole were not taken off, the table would show about π × 230² = 166 200 m².
        const double expected = geosArea({}, 0, {loop}, 30);
        const double outerOnly = geosArea({}, 0, {loop}, 170) ;  // a filled disc reaches further than the hole
        QVERIFY(expected < outerOnly);
        // The table is computed from the drawing as written, so the single ring that holds both
        // outer edge and hole is read back by the land-use code.
        const LandTable::Result table = LandTable::compute(verdantiEntradaDoDesenho(d), verdantiConfigDoDesenho(d));
        // -1 cannot pass for an area, so a table without the line app.total fails the comparison.
        double appArea = -1;
        for (const LandTable::Line& line : table.lines)
            if (line.key == QLatin1String("app.total"))
                appArea = line.areaHa * 10000;
        QVERIFY2(std::abs(appArea - expected) < 2e-4 * expected,
                 qPrintable(QStringLiteral("table %1, GEOS %2").arg(appArea).arg(expected)));
    }
};

// The dialogs need the application object that QTEST_MAIN creates. The .moc include has to follow
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
