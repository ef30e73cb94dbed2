// Inserir Estrada through the stand-in host: the road input, the dialog's real modal loop with
// normal and mixed traces, the sides, the perimeter's clipping and end stretching, what is
// written and the texts a person reads, and the settings the dialog keeps.
#include "standin/DrawingBuilder.h"
#include "buffers/RoadDialog.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"
#include "formats/Geometria.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPolygonF>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>

#include <cmath>

using Standin::DrawingBuilder;

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

QPointF at(double x, double y) { return QPointF(E0 + x, N0 + y); }

ZavriRing local(const QVector<QPointF>& points)
{
    ZavriRing out;
    for (const QPointF& p : points)
        out << at(p.x(), p.y());
    return out;
}

// The square x 0..100, y -50..50 (local metres).
const QVector<QPointF> kSquare{{0, -50}, {100, -50}, {100, 50}, {0, 50}, {0, -50}};
// A U open to the north: two arms of 40 m with a 20 m gap between them.
const QVector<QPointF> kU{{0, 0}, {100, 0}, {100, 100}, {60, 100}, {60, 20}, {40, 20}, {40, 100}, {0, 100}, {0, 0}};

DrawingBuilder farm(const QVector<QPointF>& perimeter = kSquare)
{
    DrawingBuilder b;
    b.zone(23);
    if (!perimeter.isEmpty())
        b.polygon("Perimetro", local(perimeter));
    return b;
}

QSettings store() { return verdantiSettings(); }

QString labelText(QDialog& d, const char* name)
{
    auto* l = d.findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

QCheckBox* box(QDialog& d, const char* name) { return d.findChild<QCheckBox*>(name); }
QDoubleSpinBox* width(QDialog& d) { return d.findChild<QDoubleSpinBox*>("roadWidth"); }
QRadioButton* side(QDialog& d, int id) { return d.findChild<QRadioButton*>(QStringLiteral("roadSide%1").arg(id)); }

bool covers(const RoadBuffer::Rings& rings, double x, double y)
{
    for (const RoadBuffer::Ring& r : rings)
        if (QPolygonF(r).containsPoint(at(x, y), Qt::OddEvenFill))
            return true;
    return false;
}

// The option texts beside the radio buttons, in id order.
QStringList optionTexts(QDialog& d)
{
    QStringList out(3);
    for (QLabel* l : d.findChildren<QLabel*>())
        if (l->property("roadSide").isValid())
            out[l->property("roadSide").toInt()] = l->text();
    return out;
}

// What is squashed or cut in the dialog as it is now: the widgets of the dialog's own (not the
// parts inside a spin box or a combo) lower than they ask, or a text on one line narrower than
// it is; empty when everything shows whole.
QString legibility(QDialog& d)
{
    QStringList out;
    for (QWidget* w : d.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->parentWidget() != &d)
            continue;
        const int need = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
        const auto* label = qobject_cast<QLabel*>(w);
        const bool oneLine = (label && !label->wordWrap()) || qobject_cast<QAbstractButton*>(w);
        if (w->height() < need || (oneLine && w->width() < w->sizeHint().width()))
            out << QStringLiteral("%1 %2 %3×%4, asks %5×%6")
                       .arg(QString::fromLatin1(w->metaObject()->className()),
                            label ? label->text().left(30) : w->objectName())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(w->sizeHint().width())
                       .arg(need);
    }
    if (!out.isEmpty())
        out.prepend(QStringLiteral("at %1×%2:").arg(d.width()).arg(d.height()));
    return out.join(QLatin1Char('\n'));
}

}  // namespace

class TestRoad : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Standin::SettingsFolder> settings_;

private slots:
    void init() { settings_ = std::make_unique<Standin::SettingsFolder>(); }
    void cleanup() { settings_.reset(); }

    // "Largura total" reads a typed "." as the decimal comma: 8.5 is a road of 8,5 m, written
    // and stored as such when Enter creates it.
    void typedWidth_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");
        QTest::newRow("8.5") << "8.5" << 8.5;
        QTest::newRow("8,5") << "8,5" << 8.5;
        QTest::newRow("30.5") << "30.5" << 30.5;
    }

    void typedWidth()
    {
        QFETCH(QString, typed);
        QFETCH(double, value);
        auto d = farm({}).build();
        RoadDialog dlg(d.get(), local({{0, 0}, {100, 0}}), "Perimetro");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        width(dlg)->selectAll();
        QTest::keyClicks(width(dlg), typed);
        QCOMPARE(width(dlg)->value(), value);
        QVERIFY2(std::abs(dlg.totalAreaM2() - 100 * value) < 1e-6, qPrintable(QString::number(dlg.totalAreaM2())));
        QTest::keyClick(width(dlg), Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(store().value("Estrada/largura").toDouble(), value);
    }

    // Enter presses "✔ Criar Estrada", with or without an application style sheet.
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
        RoadDialog dlg(d.get(), local({{10, 0}, {90, 0}}), "Perimetro");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.findChild<QPushButton*>("roadCreate")->isDefault());
        QVERIFY(!dlg.findChild<QPushButton*>("roadCancel")->isDefault());
        QTest::keyClick(width(dlg), Qt::Key_Return);
        qApp->setStyleSheet(QString());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    // A perimeter vertex that cannot be measured is dropped and the dialog says so; the road is
    // clipped by the square that is left.
    void damagedPerimeter_data()
    {
        QTest::addColumn<QPointF>("bad");
        QTest::newRow("1e308") << QPointF(1e308, -1e308);
        QTest::newRow("NaN") << QPointF(qQNaN(), qQNaN());
    }

    void damagedPerimeter()
    {
        QFETCH(QPointF, bad);
        DrawingBuilder b;
        b.zone(23).polygon("Perimetro", local({{0, -50}, {100, -50}, {100, 50}}) + ZavriRing{bad} + local({{0, 50}, {0, -50}}));
        auto d = b.build();
        RoadDialog dlg(d.get(), local({{-50, 0}, {150, 0}}), "Perimetro");
        QVERIFY2(labelText(dlg, "roadInfo").contains(verdantiAvisoDanificados(1)), qPrintable(labelText(dlg, "roadInfo")));
        QVERIFY2(std::abs(dlg.totalAreaM2() - 800) < 1e-6, qPrintable(QString::number(dlg.totalAreaM2(), 'f', 6)));
    }

    // Trace vertices the host hands over that cannot be measured are dropped on reading, as a
    // drawing's are, with the same warning, and each segment left keeps the mark of the segment
    // it starts with: the road is the one the clean trace gives, not one segment of three.
    void damagedTrace_data()
    {
        QTest::addColumn<ZavriRing>("raw");
        QTest::addColumn<QVector<int>>("rawMarks");
        QTest::addColumn<ZavriRing>("clean");
        QTest::addColumn<QVector<int>>("cleanMarks");
        const ZavriRing a = local({{10, 0}}), b = local({{40, 10}}), c = local({{90, 0}});
        QTest::newRow("1e307 inside, axis") << ZavriRing{a[0], b[0], {1e307, N0}, c[0]} << QVector<int>{0, 0, 0}
                                            << ZavriRing{a[0], b[0], c[0]} << QVector<int>{0, 0};
        QTest::newRow("NaN inside, mixed") << ZavriRing{a[0], b[0], {qQNaN(), qQNaN()}, c[0]} << QVector<int>{0, 1, 1}
                                           << ZavriRing{a[0], b[0], c[0]} << QVector<int>{0, 1};
        QTest::newRow("1e308 first, mixed") << ZavriRing{{1e308, 1e308}, a[0], b[0], c[0]} << QVector<int>{0, 1, 0}
                                            << ZavriRing{a[0], b[0], c[0]} << QVector<int>{1, 0};
        QTest::newRow("2e9 last, side") << ZavriRing{a[0], b[0], c[0], {E0, 2e9}} << QVector<int>{2, 2, 1}
                                        << ZavriRing{a[0], b[0], c[0]} << QVector<int>{2, 2};
    }

    void damagedTrace()
    {
        QFETCH(ZavriRing, raw);
        QFETCH(QVector<int>, rawMarks);
        QFETCH(ZavriRing, clean);
        QFETCH(QVector<int>, cleanMarks);
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm().build());
        verdantiInserirEstrada(&host);
        QString head, info;
        host.answerDialog([&](QDialog& dlg) {
            head = labelText(dlg, "roadHead");
            info = labelText(dlg, "roadInfo");
            dlg.accept();
        });
        QVERIFY(d->completeInputPolyline(raw, rawMarks));
        double area = 0;
        for (const ZavriRing& r : d->entitiesOn("Estradas"))
            area += Geometria::area(r);

        auto oracle = farm().build();
        RoadDialog expected(oracle.get(), clean, "Perimetro", nullptr, cleanMarks);
        QCOMPARE(head, labelText(expected, "roadHead"));
        QVERIFY2(info.contains(verdantiAvisoDanificados(1)), qPrintable(info));
        QVERIFY(!labelText(expected, "roadInfo").contains(QStringLiteral("⚠")));
        QVERIFY(expected.totalAreaM2() > 500);
        QVERIFY2(std::abs(area - expected.totalAreaM2()) < 1e-6,
                 qPrintable(QString::number(area - expected.totalAreaM2())));
    }

    // At its opening size, and after a change that lengthens the info text, every field of the
    // dialog has the height it asks for and every text shows whole: the Offset text of a mixed
    // trace wraps instead of squashing "Largura total" and "Camada", and the warning for a
    // damaged perimeter vertex is not cut from the info box.
    void legibleAtOpeningSize_data()
    {
        QTest::addColumn<QVector<int>>("marks");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("fontScale");  // a larger font: more than two thirds of the screen
        for (double scale : {1.0, 1.25})
            for (bool dark : {false, true}) {
                const char* theme = dark ? "dark" : "light";
                const int percent = int(scale * 100);
                QTest::addRow("mixed, damaged perimeter, %s, font %d%%", theme, percent)
                    << QVector<int>{0, 1} << true << dark << scale;
                QTest::addRow("mixed, %s, font %d%%", theme, percent) << QVector<int>{0, 1} << false << dark << scale;
                QTest::addRow("normal, damaged perimeter, %s, font %d%%", theme, percent)
                    << QVector<int>{0, 0} << true << dark << scale;
            }
    }

    void legibleAtOpeningSize()
    {
        QFETCH(QVector<int>, marks);
        QFETCH(bool, damaged);
        QFETCH(bool, dark);
        QFETCH(double, fontScale);
        const QFont font = QApplication::font();
        QFont larger = font;
        larger.setPointSizeF(font.pointSizeF() * fontScale);
        QApplication::setFont(larger);
        qApp->setProperty("zavridaEscuro", dark);
        store().setValue("Estrada/recortar", false);
        DrawingBuilder b;
        ZavriRing perimeter = local(kSquare);
        if (damaged)
            perimeter.insert(3, QPointF(1e308, 1e308));
        b.zone(23).polygon("Perimetro", perimeter);
        auto d = b.build();
        // Outside the square: clipped, the info box says so at length.
        RoadDialog dlg(d.get(), local({{-50, 200}, {50, 200}, {150, 210}}), "Perimetro", nullptr, marks);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString opening = legibility(dlg);
        box(dlg, "roadClip")->setChecked(true);
        QVERIFY(labelText(dlg, "roadInfo").startsWith(QStringLiteral("⚠ A estrada fica toda fora do Perímetro")));
        QCOMPARE(labelText(dlg, "roadInfo").contains(verdantiAvisoDanificados(1)), damaged);
        QApplication::processEvents();
        const QString clipped = legibility(dlg);
        qApp->setProperty("zavridaEscuro", QVariant());
        QApplication::setFont(font);
        QVERIFY2(opening.isEmpty(), qPrintable(opening));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
    }

    void withoutDrawing()
    {
        Standin::Host host;
        verdantiInserirEstrada(&host);
        QCOMPARE(host.prompts().size(), 1);
        QCOMPARE(host.prompts()[0].title, QStringLiteral("Inserir Estrada"));
        QCOMPARE(host.prompts()[0].text, QStringLiteral("Abra um desenho primeiro."));
        QVERIFY(host.prompts()[0].parentWasNull);
    }

    void sessions_data()
    {
        QTest::addColumn<bool>("layerThere");
        QTest::addColumn<QString>("how");  // accept | cancel | esc
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<int>("endCommands");
        QTest::newRow("accepted")
            << false << "accept"
            << QStringList{"Estrada criada na camada Estradas: 1 polígono(s), 0,0800 ha. Ctrl+Z desfaz."} << 1;
        QTest::newRow("Cancelar") << true << "cancel"
                                  << QStringList{"Estrada: cancelada (o traçado não foi guardado)."} << 1;
        QTest::newRow("Esc at the trace") << false << "esc" << QStringList{} << 0;
    }

    void sessions()
    {
        QFETCH(bool, layerThere);
        QFETCH(QString, how);
        QFETCH(QStringList, status);
        QFETCH(int, endCommands);
        Standin::Host host;
        DrawingBuilder b = farm({{0, -100}, {200, -100}, {200, 100}, {0, 100}, {0, -100}});
        if (layerThere)
            b.layer("estradas");
        Standin::Desenho* d = host.openDrawing(b.build());
        verdantiInserirEstrada(&host);
        QVERIFY(d->inputPolylinePending());
        QCOMPARE(host.log().count("addLayer"), layerThere ? 0 : 1);
        QCOMPARE(host.log().count("refreshViews"), layerThere ? 0 : 1);
        if (!layerThere)
            QCOMPARE(d->layer("Estradas")->color, QColor("#ffb300"));
        if (how == "esc") {
            QVERIFY(d->cancelInputPolyline());
        } else {
            host.answerDialog([how](QDialog& dlg) { how == "accept" ? dlg.accept() : dlg.reject(); });
            QVERIFY(d->completeInputPolyline(local({{50, 0}, {150, 0}}), {0}));
        }
        QCOMPARE(host.statusMessages(), status);
        QCOMPARE(host.log().count("endCommand"), endCommands);
        QCOMPARE(d->entitiesOn("Estradas").size(), how == "accept" ? 1 : 0);
        QVERIFY(!d->preview());
        QVERIFY(!d->inputPolylinePending());
    }

    // A normal trace: the side chosen for the whole line.
    void normalSides_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QPointF>("inside");
        QTest::addColumn<QPointF>("outside");
        QTest::newRow("axis") << 0 << "4,00 m de cada lado do eixo" << QPointF(30, -3) << QPointF(30, 5);
        QTest::newRow("left") << 1 << "8,00 m pro lado escolhido" << QPointF(30, 7) << QPointF(30, -1);
        QTest::newRow("right") << 2 << "8,00 m pro lado escolhido" << QPointF(30, -7) << QPointF(30, 1);
    }

    void normalSides()
    {
        QFETCH(int, id);
        QFETCH(QString, offset);
        QFETCH(QPointF, inside);
        QFETCH(QPointF, outside);
        store().setValue("Estrada/lado", id);
        auto d = farm({}).build();
        RoadDialog dlg(d.get(), local({{10, 0}, {60, 0}}), "Perimetro", nullptr, {0, 0, 0});
        QCOMPARE(dlg.objectName(), QStringLiteral("roadDialog"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Inserir Estrada"));
        QVERIFY(side(dlg, id)->isChecked());
        QCOMPARE(labelText(dlg, "roadOffsetInfo"), offset);
        QCOMPARE(labelText(dlg, "roadHead"), QStringLiteral("Traçado: 2 pontos · 50,00 m"));
        QCOMPARE(optionTexts(dlg)[0], QStringLiteral("<b>O eixo (meio)</b> — metade da largura pra cada lado"));
        const RoadBuffer::Rings rings = dlg.roadPolygons();
        QCOMPARE(rings.size(), 1);
        QVERIFY(std::abs(dlg.totalAreaM2() - 400) < 1e-6);
        QVERIFY(covers(rings, inside.x(), inside.y()));
        QVERIFY(!covers(rings, outside.x(), outside.y()));
        QCOMPARE(labelText(dlg, "roadInfo"), QStringLiteral("Prévia no desenho (laranja) · Área: <b>0,0400 ha</b> (400,0 m²)"));
        QCOMPARE(d->preview()->rings, rings);
        QCOMPARE(d->preview()->color, QColor("#ff9800"));
    }

    // The head of a mixed trace counts its runs of marks.
    void mixedHead_data()
    {
        QTest::addColumn<QVector<int>>("marks");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("two axis runs, one side run") << QVector<int>{0, 0, 1, 1, 0}
                                                    << " · <b>misto</b>: 2 trecho(s) pelo eixo, 1 pela lateral";
        QTest::newRow("two different sides") << QVector<int>{1, 2} << " · <b>pela lateral</b>: 0 trecho(s) pelo eixo, 2 pela lateral";
        QTest::newRow("all zero is normal") << QVector<int>{0, 0} << "";
    }

    void mixedHead()
    {
        QFETCH(QVector<int>, marks);
        QFETCH(QString, suffix);
        RoadBuffer::Ring trace;
        for (int i = 0; i <= marks.size(); ++i)
            trace << at(20.0 * i, 10.0 * (i % 2));
        RoadDialog dlg(nullptr, trace, "Perimetro", nullptr, marks);
        QVERIFY(labelText(dlg, "roadHead").startsWith(QStringLiteral("Traçado: %1 pontos · ").arg(trace.size())));
        QVERIFY2(labelText(dlg, "roadHead").endsWith(suffix) &&
                     labelText(dlg, "roadHead").contains(" · <b>") == !suffix.isEmpty(),
                 qPrintable(labelText(dlg, "roadHead")));
        if (!suffix.isEmpty()) {
            QCOMPARE(optionTexts(dlg)[2], QStringLiteral("Estrada à <b>direita</b> da linha"));
            QCOMPARE(labelText(dlg, "roadOffsetInfo"),
                     QStringLiteral("eixo: 4,00 m de cada lado · lateral: 8,00 m pro lado da estrada (emendas sem "
                                    "degrau)"));
        }
    }

    // A side stretch is moved half the width towards the road: the strip steps at the joint.
    void mixedStep_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<double>("towards");  // +1 north (left of the eastward line), -1 south
        QTest::newRow("left") << 1 << 1.0;
        QTest::newRow("right") << 2 << -1.0;
    }

    void mixedStep()
    {
        QFETCH(int, id);
        QFETCH(double, towards);
        RoadDialog dlg(nullptr, local({{0, 0}, {100, 0}, {200, 0}}), "Perimetro", nullptr, {0, 1});
        QVERIFY(side(dlg, 1)->isChecked());  // no perimeter: left preselected
        QVERIFY(!side(dlg, 0)->isEnabled());
        side(dlg, id)->click();
        const RoadBuffer::Rings rings = dlg.roadPolygons();
        QVERIFY(covers(rings, 50, -3) && covers(rings, 50, 3));  // the axis stretch: 4 m each side
        QVERIFY(covers(rings, 150, 7 * towards) && !covers(rings, 150, -1 * towards));
        QVERIFY(std::abs(dlg.totalAreaM2() - 1600) < 40);
    }

    // Automático puts each side-drawn segment on the side of it that lies inside the perimeter.
    void automatic_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<QPointF>("covered");
        QTest::addColumn<QPointF>("free");
        // Probes at x 1 and 9: both inside, so the road goes left (west) and is clipped at x 0.
        QTest::newRow("both probes inside: left") << 8.0 << QPointF(2, 0) << QPointF(7, 0);
        // Probes at x -1 and 11: only the right one inside.
        QTest::newRow("only the right probe inside: right") << 12.0 << QPointF(11, 0) << QPointF(3, 0);
    }

    void automatic()
    {
        QFETCH(double, w);
        QFETCH(QPointF, covered);
        QFETCH(QPointF, free);
        store().setValue("Estrada/lado", 2);  // ignored for a mixed trace
        store().setValue("Estrada/prolongar", false);
        auto d = farm().build();
        RoadDialog dlg(d.get(), local({{5, -10}, {5, 10}}), "Perimetro", nullptr, {1});
        QVERIFY(side(dlg, 0)->isChecked() && side(dlg, 0)->isEnabled());
        QCOMPARE(optionTexts(dlg)[0],
                 QStringLiteral("<b>Automático</b> — a faixa vai pro lado de <b>dentro do perímetro</b>"));
        width(dlg)->setValue(w);
        const RoadBuffer::Rings rings = dlg.roadPolygons();
        QVERIFY(covers(rings, covered.x(), covered.y()));
        QVERIFY(!covers(rings, free.x(), free.y()));
        dlg.done(QDialog::Accepted);
        QCOMPARE(store().value("Estrada/lado").toInt(), 2);  // not written back
    }

    // Clicking an option's text selects it like its radio button, unless it is disabled.
    void optionTextClick()
    {
        RoadDialog mixed(nullptr, local({{0, 0}, {50, 0}}), "Perimetro", nullptr, {1});
        QLabel* automaticText = nullptr;
        for (QLabel* l : mixed.findChildren<QLabel*>())
            if (l->property("roadSide").toInt() == 0 && l->property("roadSide").isValid())
                automaticText = l;
        QTest::mouseClick(automaticText, Qt::LeftButton);
        QVERIFY(side(mixed, 1)->isChecked());

        RoadDialog dlg(nullptr, local({{0, 0}, {50, 0}}), "Perimetro");
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (l->property("roadSide").toInt() == 2)
                QTest::mouseClick(l, Qt::LeftButton);
        QVERIFY(side(dlg, 2)->isChecked());
        QCOMPARE(labelText(dlg, "roadOffsetInfo"), QStringLiteral("8,00 m pro lado escolhido"));
    }

    // Clip and extend follow the perimeter and each other; nothing is stored for a disabled one.
    void clipAndExtend_data()
    {
        QTest::addColumn<bool>("perimeter");
        QTest::addColumn<bool>("uncheckClip");
        QTest::addColumn<bool>("extendEnabled");
        QTest::addColumn<QStringList>("keys");
        const QStringList all{"Estrada/lado", "Estrada/largura", "Estrada/manterLinha", "Estrada/prolongar",
                              "Estrada/recortar"};
        QTest::newRow("perimeter, clipping") << true << false << true << all;
        QTest::newRow("perimeter, clipping off")
            << true << true << false
            << QStringList{"Estrada/lado", "Estrada/largura", "Estrada/manterLinha", "Estrada/recortar"};
        QTest::newRow("no perimeter") << false << false << false
                                      << QStringList{"Estrada/lado", "Estrada/largura", "Estrada/manterLinha"};
    }

    void clipAndExtend()
    {
        QFETCH(bool, perimeter);
        QFETCH(bool, uncheckClip);
        QFETCH(bool, extendEnabled);
        QFETCH(QStringList, keys);
        auto d = farm(perimeter ? kSquare : QVector<QPointF>{}).build();
        {
            RoadDialog rejected(d.get(), local({{50, 0}, {97, 0}}), "Perimetro");
            rejected.done(QDialog::Rejected);
        }
        QCOMPARE(store().allKeys(), QStringList());
        RoadDialog dlg(d.get(), local({{50, 0}, {97, 0}}), "Perimetro");
        QCOMPARE(box(dlg, "roadClip")->isEnabled(), perimeter);
        QCOMPARE(box(dlg, "roadClip")->isChecked(), perimeter);
        if (!perimeter)
            QCOMPARE(box(dlg, "roadClip")->text(),
                     QStringLiteral("Recortar no Perímetro (não há polígono fechado na camada Perimetro)"));
        if (uncheckClip)
            box(dlg, "roadClip")->setChecked(false);
        QCOMPARE(box(dlg, "roadExtend")->isEnabled(), extendEnabled);
        QVERIFY(box(dlg, "roadExtend")->isChecked());  // the stored default, untouched
        // Stretched to the boundary and clipped there only with both on: 50 m instead of 47 m.
        QVERIFY2(std::abs(dlg.totalAreaM2() - (extendEnabled ? 400 : 376)) < 1e-6,
                 qPrintable(QString::number(dlg.totalAreaM2())));
        box(dlg, "roadKeepLine")->setChecked(true);
        width(dlg)->setValue(8);
        dlg.done(QDialog::Accepted);
        QStringList got = store().allKeys();
        got.sort();
        QCOMPARE(got, keys);
        QCOMPARE(store().value("Estrada/manterLinha").toBool(), true);
        QVERIFY(!d->preview());
    }

    // An end within one width of the perimeter is carried across and clipped flush; a far one stays.
    void endStretching_data()
    {
        QTest::addColumn<double>("endX");
        QTest::addColumn<double>("area");
        QTest::newRow("5 m inside") << 95.0 << 400.0;
        QTest::newRow("30 m inside") << 70.0 << 160.0;
    }

    void endStretching()
    {
        QFETCH(double, endX);
        QFETCH(double, area);
        auto d = farm().build();
        RoadDialog dlg(d.get(), local({{50, 0}, {endX, 0}}), "Perimetro");
        QVERIFY2(std::abs(dlg.totalAreaM2() - area) < 1e-6, qPrintable(QString::number(dlg.totalAreaM2())));
    }

    void storedSide_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("id");
        QTest::newRow("7") << 7 << 2;
        QTest::newRow("-1") << -1 << 0;
    }

    void storedSide()
    {
        QFETCH(int, stored);
        QFETCH(int, id);
        store().setValue("Estrada/lado", stored);
        RoadDialog dlg(nullptr, local({{0, 0}, {50, 0}}), "Perimetro");
        QCOMPARE(dlg.findChild<QButtonGroup*>()->checkedId(), id);
    }

    // Nothing to build: the create button goes grey and the preview empty.
    void nothingToCreate_data()
    {
        QTest::addColumn<bool>("clip");
        QTest::addColumn<QString>("info");
        QTest::newRow("wholly outside the perimeter")
            << true << "⚠ A estrada fica toda fora do Perímetro — desmarque \"Recortar\" ou confira o traçado.";
        QTest::newRow("one point, no clipping") << false << "⚠ Não deu pra montar a faixa — confira o traçado.";
    }

    void nothingToCreate()
    {
        QFETCH(bool, clip);
        QFETCH(QString, info);
        auto d = farm().build();
        const RoadBuffer::Ring trace = clip ? local({{300, 0}, {400, 0}}) : local({{10, 0}, {10, 0}});
        RoadDialog dlg(d.get(), trace, "Perimetro");
        if (!clip)
            box(dlg, "roadClip")->setChecked(false);
        QCOMPARE(labelText(dlg, "roadInfo"), info);
        QVERIFY(!dlg.findChild<QPushButton*>("roadCreate")->isEnabled());
        QVERIFY(d->preview() && d->preview()->rings.isEmpty());
        QCOMPARE(dlg.apply(), 0);
        QCOMPARE(d->log().count("addPolylines"), 0);
    }

    // A strip that leaves and re-enters the perimeter: two polygons, all counted and written,
    // and the kept line is the clicked trace.
    void severalPolygons()
    {
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(farm(kU).build());
        store().setValue("Estrada/manterLinha", true);
        verdantiInserirEstrada(&host);
        QString info;
        host.answerDialog([&](QDialog& dlg) {
            info = labelText(dlg, "roadInfo");
            dlg.accept();
        });
        const ZavriRing trace = local({{10, 50}, {50, 51}, {90, 50}});
        QVERIFY(d->completeInputPolyline(trace, {0, 1}));
        QVERIFY2(info.endsWith(QStringLiteral(" · 2 polígonos")), qPrintable(info));
        const ZavriRings written = d->entitiesOn("Estradas");
        QCOMPARE(written.size(), 3);  // two polygons, then the kept trace
        QCOMPARE(written.last(), trace);
        QVERIFY(host.statusMessages().last().startsWith(QStringLiteral("Estrada criada na camada Estradas: 2 polígono(s), ")));
        QCOMPARE(d->undoSteps(), 1);
    }
};

QTEST_MAIN(TestRoad)
#include "tst_road.moc"
