// The Gerar Tabela command and its window through the stand-in host, with the
// window's real modal loop: layers made before it opens, the configuration it
// reads and stores, the rules panel, the live table with its badges and
// conference, and manual values typed into the table.
#include "landuse/GerarTabelaDialog.h"
#include "landuse/LandTable.h"
#include "module/PluginTema.h"
#include "standin/StandinDesenho.h"
#include "standin/StandinHost.h"
#include "TableFarm.h"
#include "standin/DrawingBuilder.h"
#include "module/VerdantiComandos.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <utility>

using Standin::DrawingBuilder;

namespace {

// Corner from which the tests lay out their shapes, in metres. Shown areas follow from the sides
// passed to rect: 1000 by 400 is 400,000 m², read in the table as 40,0000 ha. The farm's own
// perimeter measures 100 ha, the figure the drawing, residual and remaining areas below are
// reckoned against.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// Malformed text, or JSON that is not an object, comes back as an empty object without an error. A
// typing slip in a data row would therefore pass as "no configuration", which is why rulesPanel
// checks that its expected object is not empty.
QJsonObject parseJson(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Extra layers have to be in the drawing before the window opens if a test wants to choose them,
// since the combos are searched for an entry with that text.
DrawingBuilder farm(const QStringList& extraLayers = {}) { return TableFarm::build(extraLayers); }

// Widgets of the rules panel as it stands now (rebuilds leave the old ones
// until they are deleted), in the order the panel lays them out.
QWidget* panel(QDialog& d)
{
    // The conference label sits in a scroll area too, so this relies on the panel's scroll area
    // being the one findChild reaches first. A change in how the window nests its children can
    // redirect the panel helpers below.
    auto* scroll = d.findChild<QScrollArea*>();
    return scroll ? scroll->widget() : nullptr;
}

// Walks the layout and not the object tree, because a widget dropped by a rebuild can still be a
// child object while it waits for deletion. Items without a widget, such as spacers, are skipped.
// The window must have its scroll area and the panel its layout, as neither pointer is checked
// here.
QVector<QWidget*> panelWidgets(QDialog& d)
{
    QVector<QWidget*> out;
    QLayout* layout = panel(d)->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget())
            out << w;
    return out;
}

// Keeps the panel's order: for each widget in the layout, first the widget itself if it is a T,
// then its descendants. panelCombo counts positions in this list, so the order matters as much as
// the content.
template <class T>
QVector<T*> panelChildren(QDialog& d)
{
    QVector<T*> out;
    for (QWidget* w : panelWidgets(d)) {
        if (auto* t = qobject_cast<T*>(w))
            out << t;
        for (T* t : w->findChildren<T*>())
            out << t;
    }
    return out;
}

// Searches the panel's current widgets and not the dialog's, so that after a rebuild a name gives
// the new widget and not an old one of the same name still awaiting deletion. Null when no T has
// the name.
template <class T>
T* panelNamed(QDialog& d, const QString& name)
{
    for (T* t : panelChildren<T>(d))
        if (t->objectName() == name)
            return t;
    return nullptr;
}

// "app:k" is the APP combo of line k; "row:i:j" the combo of layer j of row i.
QComboBox* panelCombo(QDialog& d, const QString& where)
{
    const QStringList p = where.split(':');
    if (p[0] == "app") {
        const QVector<QComboBox*> combos = panelChildren<QComboBox>(d);
        // Lines after the first APP combo are reached by position: "app:2" is the second combo
        // after gtAppLayer. The count does not stop at the last APP line, so an index too high
        // lands on whatever combo follows. Without gtAppLayer the index is -1 and the result null.
        const int first = combos.indexOf(panelNamed<QComboBox>(d, "gtAppLayer"));
        const int at = first + p[1].toInt();
        return first >= 0 && at < combos.size() ? combos[at] : nullptr;
    }
    if (p[0] == "row") {
        auto* name = panelNamed<QLineEdit>(d, QStringLiteral("gtOtherName%1").arg(p[1]));
        if (!name)
            return nullptr;
        // The name field's parent is the block of the row, so its combos are that row's layers in
        // order. A row with no layers still shows one placeholder combo, which makes "row:0:0"
        // valid there.
        const QList<QComboBox*> combos = name->parentWidget()->findChildren<QComboBox*>();
        return p[2].toInt() < combos.size() ? combos[p[2].toInt()] : nullptr;
    }
    return panelNamed<QComboBox>(d, where);
}

// "-" buttons: "appminus:k" for APP line k, "rowminus:i:j" for layer j of row i.
QPushButton* panelButton(QDialog& d, const QString& where)
{
    const QStringList p = where.split(':');
    // Finds the "-" belonging to one combo in either of two arrangements: a line that is a widget
    // with its own layout, or a line that is a layout nested in a larger block. Null passes
    // through, so a wrong address ends as "no button" in rulesPanel and not as a crash.
    auto minusOf = [](QComboBox* combo) -> QPushButton* {
        if (!combo)
            return nullptr;
        // indexOf looks at a layout's direct items and not into nested layouts. A "-" inside a
        // nested line is therefore passed over here; otherwise the first "-" of a row's block
        // would be returned for each of its lines.
        for (QPushButton* b : combo->parentWidget()->findChildren<QPushButton*>())
            if (b->text() == "-" && combo->parentWidget()->layout()->indexOf(b) >= 0)
                return b;
        // Row lines are layouts inside the row's block widget: the button beside the combo.
        QWidget* block = combo->parentWidget();
        for (QLayout* l : block->findChildren<QLayout*>())
            if (l->indexOf(combo) >= 0)
                for (int i = 0; i < l->count(); ++i)
                    if (auto* b = qobject_cast<QPushButton*>(l->itemAt(i)->widget()); b && b->text() == "-")
                        return b;
        return nullptr;
    };
    if (p[0] == "appminus")
        return minusOf(panelCombo(d, "app:" + p[1]));
    if (p[0] == "rowminus")
        return minusOf(panelCombo(d, "row:" + p[1] + ":" + p[2]));
    return panelNamed<QPushButton>(d, where);
}

// Lets deferred calls run and deferred deletions happen.
void settle()
{
    // Several rounds, because a call run in one round can queue another call or a deletion for the
    // next. Deletions are sent explicitly since processEvents may leave deleteLater requests made
    // at the same event loop level in the queue, and the old panel would stay alive.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A missing label yields a text that names it, so the comparison in the caller fails with a
// readable message where a null pointer would have ended the whole run.
QString labelText(QDialog& d, const QString& name)
{
    auto* l = d.findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

// The label beside the caption "Diferença desenho × Real:".
QLabel* diffBadge(QDialog& d)
{
    // The badge is reached through its caption, having no object name to search for: the layout
    // whose direct items include the caption is found, and its second item is the badge. Null if
    // the caption, the second item or a label in that place is lacking; objectNames reports that
    // case, while badgesAndConference relies on a result.
    for (QLabel* caption : d.findChildren<QLabel*>())
        if (caption->text().contains(QStringLiteral("Diferença desenho × Real:"))) {
            QLayout* column = nullptr;
            for (QLayout* l : d.findChildren<QLayout*>())
                if (l->indexOf(caption) >= 0)
                    column = l;
            if (column && column->count() > 1)
                return qobject_cast<QLabel*>(column->itemAt(1)->widget());
        }
    return nullptr;
}

// WCAG's contrast ratio of two colours, from their relative luminance on the sRGB curve.
double contrast(const QColor& a, const QColor& b)
{
    // Each channel is made linear before weighting, as eyes weigh green far above blue. The 0.05
    // added to both luminances keeps black from dividing by zero: white on black is 1.05 / 0.05 =
    // 21, and two equal colours give 1. Taking the larger over the smaller makes the order of the
    // arguments irrelevant.
    auto luminance = [](const QColor& c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours a label is painted in: its background beside the left edge,
// and its text as the painted pixel that stands out most from it.
std::pair<QColor, QColor> paintedColours(QWidget* label)
{
    // Measures the rendered widget, so style sheets count as they are drawn. The background
    // sample, 4 pixels in at half height, has to be free of text. The search starts from the
    // background itself, ratio 1, and keeps each pixel that contrasts more; the blended edges of
    // the letters lose to their solid strokes. The pair is background first, text second.
    const QImage image = label->grab().toImage();
    const QColor background = image.pixelColor(4, image.height() / 2);
    QColor text = background;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (contrast(image.pixelColor(x, y), background) > contrast(text, background))
                text = image.pixelColor(x, y);
    return {background, text};
}

}  // namespace

// Steps run inside the window's modal loop and mostly copy what they see into locals captured by
// reference, which the test compares once the window has closed. A QCOMPARE that fails within a
// step returns from the step alone, so the closing code still runs and the test goes on after
// runWindow. The theme property on qApp is shared between tests, so those that set it also clear
// it.
class TestGerarTabela : public QObject {
    Q_OBJECT

private:
    // Runs the command on the host with the step inside the window's loop; the
    // step's findings go to the caller, and the window is always closed after it.
    static void runWindow(Standin::Host& host, const std::function<void(QDialog&)>& step,
                          const std::function<void(QDialog&)>& close = {})
    {
        // The answer has to be registered before the command runs, because the command does not
        // return until its window has closed. That same blocking is what lets steps capture the
        // caller's locals by reference. Without a close function the window is accepted, which
        // also stores the configuration.
        host.answerDialog([step, close](QDialog& d) {
            step(d);
            if (close)
                close(d);
            else
                d.accept();
        });
        verdantiGerarTabela(&host);
    }

    // Reads the drawing's entry under the key that the tests seed through the builder. Until the
    // window has closed it still holds the seeded value, so it is meaningful only after runWindow
    // has returned.
    static QJsonObject stored(Standin::Host& host) { return host.drawing()->store().value("gerarTabela"); }

private slots:
    // With no drawing open the command must end in a single message and never reach execDialog. No
    // answer for a dialog is registered, since none may be asked for. The message has no parent
    // because there is no window yet to put it over.
    void commandWithoutDrawing()
    {
        Standin::Host host;
        verdantiGerarTabela(&host);
        QCOMPARE(host.prompts().size(), 1);
        QCOMPARE(host.prompts()[0].kind, QStringLiteral("messageBox"));
        QVERIFY(host.prompts()[0].parentWasNull);
        QCOMPARE(host.prompts()[0].title, QStringLiteral("Gerar Tabela"));
        QCOMPARE(host.prompts()[0].text, QStringLiteral("Abra um desenho primeiro."));
        QCOMPARE(host.log().count("execDialog"), 0);
    }

    void commandCreatesLayers_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("storedConfig");
        QTest::addColumn<QStringList>("created");

        const LandTable::Config defaults;
        // Expected names come from the default groups themselves, in group order, with blanks left
        // out and a layer used by two groups listed once. The order counts: the test compares this
        // list with the sequence of addLayer calls.
        QStringList all;
        for (const LandTable::Group& g : LandTable::groups(defaults))
            for (const QString& l : g.layers)
                if (!l.trimmed().isEmpty() && !all.contains(l))
                    all << l;
        QTest::newRow("empty drawing: every group layer") << QStringList() << QString() << all;
        QStringList allButRl = all;
        allButRl.removeAll("Reserva Legal");
        // The drawing has "reserva_legal" where the table asks for "Reserva Legal". The two must
        // count as one layer despite case and underscore, so nothing is created.
        QTest::newRow("every layer there, one under another spelling")
            << (QStringList(allButRl) << "reserva_legal") << QString() << QStringList();
        // Here the drawing lacks Reserva Legal alone. The configuration adds two placeholders and
        // an entry made of blanks; if one of those were taken for a name, the created list would
        // hold more than "Reserva Legal".
        QTest::newRow("blank entries and the placeholder name no layer")
            << allButRl
            << R"j({"appLayers":["APP","(nenhuma)"],"others":[{"name":"Pasto","layers":["  ","Pasto","(nenhuma)"]}]})j"
            << QStringList{"Reserva Legal"};
    }

    void commandCreatesLayers()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, storedConfig);
        QFETCH(QStringList, created);
        Standin::Host host;
        DrawingBuilder b;
        for (const QString& l : present)
            b.layer(l);
        // Without stored JSON the command falls back to its defaults, which is what the first two
        // rows want; seeding an empty object would be a different start.
        if (!storedConfig.isEmpty())
            b.json("gerarTabela", parseJson(storedConfig));
        host.openDrawing(b.build());
        // Taken while the window is open, as afterwards one could no longer tell whether the
        // message came before it. It must be there exactly when layers were created.
        bool statusBeforeWindow = false;
        runWindow(host, [&](QDialog&) { statusBeforeWindow = !host.statusMessages().isEmpty(); });

        // Names are read from the logged calls and not from the drawing, so a layer added twice or
        // in another order shows up, and the layers present from the start do not.
        QStringList added;
        for (const Standin::Call& c : host.log().of("addLayer"))
            added << c.args.value(0).toString();
        QCOMPARE(added, created);
        for (const QString& l : created) {
            QVERIFY(host.drawing()->layer(l));
            QCOMPARE(host.drawing()->layer(l)->color, LandTable::featureColor(l));
        }
        QVERIFY(!host.drawing()->layer("(nenhuma)"));
        QCOMPARE(statusBeforeWindow, !created.isEmpty());
        // The names in brackets are fixed text and just the count varies: the row that creates one
        // layer still expects the same five names after "1 camada(s)".
        if (!created.isEmpty())
            QCOMPARE(host.statusMessages().value(0),
                     QStringLiteral("Gerar Tabela: %1 camada(s) criada(s) (Perimetro, Reserva Legal, Vegetação Nativa, "
                                    "APP, Pasto...). Desenhe com PL … C dentro delas.")
                         .arg(created.size()));
        // Views are refreshed after the window whatever happened in it.
        const QStringList ops = host.log().ops();
        QCOMPARE(ops.last(), QStringLiteral("refreshViews"));
        // Creating layers refreshes the views once before the window and closing adds the final
        // refresh, which makes two. With nothing to create the final one is left alone.
        QCOMPARE(ops.count("refreshViews"), created.isEmpty() ? 1 : 2);
        QCOMPARE(host.log().of("execDialog").size(), 1);
        QCOMPARE(host.log().of("execDialog")[0].args.value(0).toString(), QStringLiteral("gerarTabelaDialog"));
    }

    void closingStoresConfiguration_data()
    {
        // The ways out reach the dialog by different routes: a button's click, a key press and a
        // close request. Each must store the configuration, and do it once.
        QTest::addColumn<QString>("how");
        QTest::newRow("Fechar") << "gtClose";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("title bar") << "close";
    }

    void closingStoresConfiguration()
    {
        QFETCH(QString, how);
        Standin::Host host;
        // The configuration starts with a document area of 10 ha while the drawing's hint says
        // 52,3, so the field shows which source won. Title and percentage are values that differ
        // from the defaults, to prove that closing writes back the fields nobody touched.
        LandTable::Config c;
        c.title = "Fazenda Boa Vista";
        c.realHa = 10;
        c.rlPercent = 35;
        host.openDrawing(farm().json("gerarTabela", c.toJson()).areaHints({"52,3 ha matrícula"}).build());
        QString shownReal, shownTitle;
        runWindow(
            host,
            [&](QDialog& d) {
                shownTitle = d.windowTitle();
                auto* real = d.findChild<QLineEdit*>("gtReal");
                shownReal = real->text();
                // setText does not emit editingFinished, which Qt sends on Enter or loss of focus,
                // so the signal is emitted by hand. Without it the window would not take the typed
                // value. The text evaluates to 300 + 12.45 = 312.45.
                real->setText("=300+12,45");
                emit real->editingFinished();
            },
            [how](QDialog& d) {
                if (how == "esc")
                    QTest::keyClick(&d, Qt::Key_Escape);
                else if (how == "close")
                    d.close();
                else
                    d.findChild<QPushButton*>(how)->click();
            });
        QCOMPARE(shownTitle, QStringLiteral("Gerar Tabela"));
        // A stored document area wins over the drawing's hints.
        QCOMPARE(shownReal, QStringLiteral("10,0000"));
        const LandTable::Config back = LandTable::Config::fromJson(stored(host));
        QCOMPARE(back.title, c.title);
        QCOMPARE(back.rlPercent, 35.0);
        QCOMPARE(back.realHa, 312.45);
        // One write in total: a route that passes through more than one closing handler must not
        // store twice.
        QCOMPARE(host.log().count("setJsonData"), 1);
    }

    // A stored configuration the table cannot use is reported over the open
    // window; one that would freeze it is not used, and closing without an
    // edit leaves it in the drawing as it was.
    void storedConfigurationChecked_data()
    {
        QTest::addColumn<QJsonObject>("storedConfig");
        QTest::addColumn<bool>("edit");  // the document area typed before closing
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("title");  // what the window works on
        QTest::addColumn<double>("rlPercent");

        QJsonArray rows;
        // 201 rows, one above the limit of 200 that the warning quotes. Each has a layer name of
        // its own, so that creating layers for a refused configuration would be noticed by the
        // "Talhão" count in the test.
        for (int i = 0; i < 201; ++i)
            rows.append(QJsonObject{{"name", QStringLiteral("Talhão %1").arg(i)},
                                    {"layers", QJsonArray{QStringLiteral("Talhão %1").arg(i)}}});
        const QJsonObject huge{{"title", "Fazenda Grande"}, {"rlPercent", 35}, {"others", rows}};
        const QString tooMany = QStringLiteral("A configuração guardada no desenho tem 201 linhas de feições (o máximo "
                                               "é 200); a tabela abre com a configuração padrão.");
        const LandTable::Config defaults;
        // The refusal covers the whole configuration and not just its rows: the window shows the
        // default title and 20%, although the stored title and 35% would have been usable.
        QTest::newRow("too many rows, closed untouched")
            << huge << false << tooMany << defaults.title << 20.0;
        QTest::newRow("too many rows, then edited") << huge << true << tooMany << defaults.title << 20.0;
        // A bad percentage costs only the percentage. -50 becomes 20, but the stored title stays
        // in use, unlike the case of too many rows.
        QTest::newRow("negative percentage")
            << QJsonObject{{"title", "Fazenda Boa Vista"}, {"rlPercent", -50}} << false
            << QStringLiteral("A configuração guardada no desenho pede Reserva Legal de -50% (aceito: acima de 0 até "
                              "100); mantido 20%.")
            << "Fazenda Boa Vista" << 20.0;
        QTest::newRow("percentage above 100")
            << QJsonObject{{"title", "Fazenda Boa Vista"}, {"rlPercent", 100.5}} << false
            << QStringLiteral("A configuração guardada no desenho pede Reserva Legal de 100,5% (aceito: acima de 0 até "
                              "100); mantido 20%.")
            << "Fazenda Boa Vista" << 20.0;
        // The accepted range includes its upper end: 100 is used without a warning, while 100,5 in
        // the row above is turned down.
        QTest::newRow("100% is used")
            << QJsonObject{{"title", "Fazenda Grande"}, {"rlPercent", 100}} << false << QString() << "Fazenda Grande"
            << 100.0;
    }

    void storedConfigurationChecked()
    {
        QFETCH(QJsonObject, storedConfig);
        QFETCH(bool, edit);
        QFETCH(QString, warning);
        QFETCH(QString, title);
        QFETCH(double, rlPercent);
        Standin::Host host;
        host.openDrawing(farm().json("gerarTabela", storedConfig).build());
        // Queued before the command starts, because the message box runs its own loop and would
        // otherwise wait for an answer no one gives. The check on unusedAnswers afterwards proves
        // that the box did appear.
        if (!warning.isEmpty())
            host.qtDialogs().answerMessageBox(QMessageBox::Ok);
        runWindow(host, [&](QDialog& d) {
            // Gives queued calls their turn inside the window's loop before the edit is made, so
            // that the edit meets the window in its settled state.
            settle();
            if (edit) {
                auto* real = d.findChild<QLineEdit*>("gtReal");
                real->setText("52,3");
                emit real->editingFinished();
            }
        });
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        QStringList boxes;
        // Title, text and parent are joined into one string per box, so a single comparison covers
        // how many boxes came, what they said and that they stood over this window.
        for (const Standin::SeenDialog& seen : host.qtDialogs().seen())
            boxes << seen.title + " | " + seen.text + " | " + seen.parent;
        QCOMPARE(boxes, warning.isEmpty() ? QStringList() : QStringList{"Gerar Tabela | " + warning + " | gerarTabelaDialog"});
        // The layers made before the window are those of the configuration it
        // uses: none for the rows of a refused one.
        const QVector<Standin::Call> added = host.log().of("addLayer");
        const int talhoes = int(std::count_if(added.cbegin(), added.cend(), [](const Standin::Call& c) {
            return c.args.value(0).toString().startsWith("Talhão");
        }));
        QCOMPARE(talhoes, 0);
        // The refused configuration closed without an edit: the drawing must hold the very object
        // it was given, with no write at all. After an edit the window's own configuration
        // replaces it, and the checks below apply.
        if (storedConfig.value("others").toArray().size() > LandTable::kMaxOtherRows && !edit) {
            QCOMPARE(stored(host), storedConfig);
            QCOMPARE(host.log().count("setJsonData"), 0);
            return;
        }
        const LandTable::Config back = LandTable::Config::fromJson(stored(host));
        QCOMPARE(back.title, title);
        QCOMPARE(back.rlPercent, rlPercent);
        // 52.3 is the area typed in the edited row. The others never had one, and 0 is how the
        // configuration says that no document area is given.
        QCOMPARE(back.realHa, edit ? 52.3 : 0.0);
    }

    void objectNames()
    {
        Standin::Host host;
        host.openDrawing(farm().build());
        // Missing names are gathered and reported together, so one run shows the full extent of a
        // renaming. The numbered names also fix a minimum: gtOtherName5 exists only if the default
        // configuration gives at least six feature rows.
        QStringList missing;
        runWindow(host, [&](QDialog& d) {
            if (d.objectName() != "gerarTabelaDialog")
                missing << "gerarTabelaDialog";
            for (const char* n : {"gtBar", "gtReal", "gtPerimeter", "gtDrawing", "gtResidual", "gtRemaining",
                                  "gtTable", "gtConference", "gtSaveAs", "gtImport", "gtSum", "gtCalc", "gtCopy",
                                  "gtXlsx", "gtPng", "gtInsert", "gtClose", "gtRlLayer", "gtVnLayer", "gtRlPercent",
                                  "gtAppLayer", "gtAppAddLayer", "gtAppAuto", "gtOtherName0", "gtOtherAddLayer0",
                                  "gtOtherRemove0", "gtOtherName5", "gtAddFeature", "gtResetFeatures"})
                if (!d.findChild<QWidget*>(n))
                    missing << n;
            if (!diffBadge(d))
                missing << "diff badge";
        });
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    // A structural edit rebuilds the panel: the window then shows one panel,
    // every row of it visible, and the old panel is gone after the next turn.
    void rebuiltPanelShownOnce()
    {
        Standin::Host host;
        host.openDrawing(farm().build());
        int rows = -1;
        int hidden = -1;
        int combosWithoutChoices = -1;
        runWindow(host, [&](QDialog& d) {
            d.findChild<QPushButton*>("gtAddFeature")->click();
            // Deletions are delivered first and then ordinary events, one turn of each and no
            // more. settle would do three rounds and could hide an old panel that lingers longer
            // than it should.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            // Searches the dialog and not the current panel, on purpose: an old panel left alive
            // would add its rows to the count. With n default rows the right answer is n + 1, and
            // a leftover panel would make it 2n + 1.
            const auto names = d.findChildren<QLineEdit*>(QRegularExpression("^gtOtherName\\d+$"));
            rows = int(names.size());
            hidden = int(std::count_if(names.begin(), names.end(), [](QLineEdit* e) { return !e->isVisible(); }));
            // Climbs from a known combo to the container that holds the panel's combos. Each of
            // them, apart from the percentage, must offer "(nenhuma)" as its first entry, since
            // that is how a layer is taken away.
            const auto combos = d.findChild<QWidget*>("gtRlLayer")->parentWidget()->parentWidget()->findChildren<QComboBox*>();
            combosWithoutChoices = int(std::count_if(combos.begin(), combos.end(), [](QComboBox* c) {
                return c->objectName() != "gtRlPercent" && (c->count() < 1 || c->itemText(0) != "(nenhuma)");
            }));
        });
        QCOMPARE(rows, LandTable::Config::defaultOthers().size() + 1);
        QCOMPARE(hidden, 0);
        QCOMPARE(combosWithoutChoices, 0);
    }

    void parseArea_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("sum with comma") << "=300+12,45" << true << 312.45;
        QTest::newRow("blanks around") << " 300 " << true << 300.0;
        // A comma in the number makes the points thousands separators, so "1.234,5" is 1234.5.
        // Without a comma the point is the decimal sign, so "1.000" in the next row is 1 and not a
        // thousand.
        QTest::newRow("grouped thousands") << "1.234,5" << true << 1234.5;
        QTest::newRow("point is decimal without comma") << "1.000" << true << 1.0;
        QTest::newRow("x multiplies") << "10x20" << true << 200.0;
        QTest::newRow("star multiplies") << "10*20" << true << 200.0;
        QTest::newRow("division") << "100/4" << true << 25.0;
        QTest::newRow("negative") << "-5" << true << -5.0;
        // Products bind before sums: 10 - 2*3 + 1 is 10 - 6 + 1 = 5. Working strictly from left to
        // right would give 8*3 + 1 = 25.
        QTest::newRow("left to right") << "=10-2*3+1" << true << 5.0;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("capital X") << "10X20" << false << 0.0;
        QTest::newRow("division by zero") << "100/0" << false << 0.0;
        QTest::newRow("sign at end") << "5+" << false << 0.0;
        // A sign is accepted at the start of the expression, as in "-5", but not straight after an
        // operator.
        QTest::newRow("sign then factor") << "2*-3" << false << 0.0;
        QTest::newRow("lone equals") << "=" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("words") << "abc" << false << 0.0;
        // Qt's own number parsing reads "inf" and "nan" as values, so they have to be turned down
        // separately. The product two rows below reaches infinity by calculation, since 1e600 is
        // beyond a double, and must fail in the same way.
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("overflowing product") << "1e300*1e300" << false << 0.0;
    }

    void parseArea()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // Starts as the opposite of what is expected, so the comparison fails if parseArea leaves
        // the flag unwritten. Failed texts must also return 0, and the last call shows that a null
        // flag pointer is accepted with the same result.
        bool got = !ok;
        QCOMPARE(GerarTabelaDialog::parseArea(text, &got), value);
        QCOMPARE(got, ok);
        QCOMPARE(GerarTabelaDialog::parseArea(text, nullptr), value);
    }

    void realAreaField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("storedHa");
        QTest::newRow("expression") << "=300+12,45" << "312,4500" << 312.45;
        // Text that cannot be read, or is not finite, restores the 25 ha the configuration began
        // with. An emptied field is a deliberate "no area" and stores 0, and -7, though readable
        // as a number, is treated as no area too.
        QTest::newRow("unreadable keeps previous") << "abc" << "25,0000" << 25.0;
        QTest::newRow("infinite keeps previous") << "inf" << "25,0000" << 25.0;
        QTest::newRow("cleared") << "" << "" << 0.0;
        QTest::newRow("negative") << "-7" << "" << 0.0;
    }

    void realAreaField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, storedHa);
        Standin::Host host;
        LandTable::Config c;
        c.realHa = 25;
        host.openDrawing(farm().json("gerarTabela", c.toJson()).build());
        QString after;
        runWindow(host, [&](QDialog& d) {
            auto* real = d.findChild<QLineEdit*>("gtReal");
            real->setText(typed);
            emit real->editingFinished();
            // Read after the signal has been handled, when the field has been rewritten in the
            // table's format of four decimals and a comma, or put back to its earlier value.
            after = real->text();
        });
        QCOMPARE(after, shown);
        QCOMPARE(LandTable::Config::fromJson(stored(host)).realHa, storedHa);
    }

    void areaHintsGiveDocumentArea()
    {
        Standin::Host host;
        // Of the four hints just the third starts with a number followed by "ha". The first has a
        // word in front, the second a leading blank and the last no unit, so the expected area is
        // 52,3 even though it is not the first in the list.
        host.openDrawing(farm().areaHints({"Área 99 ha", " 77 ha", "52,3 ha da matrícula", "60"}).build());
        QString shown;
        runWindow(host, [&](QDialog& d) { shown = d.findChild<QLineEdit*>("gtReal")->text(); });
        QCOMPARE(shown, QStringLiteral("52,3000"));
    }

    void perimeterComboShowsConfiguredLayer_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("shown");
        QTest::newRow("present") << "Perimetro" << "Perimetro";
        // A configured layer that the drawing does not have must still be shown. If the combo fell
        // back to another entry, the user would see a choice that the configuration does not hold.
        QTest::newRow("missing from the drawing") << "Limite do imóvel" << "Limite do imóvel";
        QTest::newRow("none configured") << "" << "";
    }

    void perimeterComboShowsConfiguredLayer()
    {
        QFETCH(QString, configured);
        QFETCH(QString, shown);
        Standin::Host host;
        LandTable::Config c;
        c.perimeterLayer = configured;
        host.openDrawing(farm().json("gerarTabela", c.toJson()).build());
        QString text;
        runWindow(host, [&](QDialog& d) {
            auto* combo = d.findChild<QComboBox*>("gtPerimeter");
            // The text is noted before the choice changes, so one opening of the window covers
            // both directions: the configuration shown in the combo, and the combo's choice stored
            // on closing.
            text = combo->currentText();
            combo->setCurrentText("APP");
        });
        QCOMPARE(text, shown);
        QCOMPARE(LandTable::Config::fromJson(stored(host)).perimeterLayer, QStringLiteral("APP"));
    }

    void burstOfEditsRecomputesOnce()
    {
        Standin::Host host;
        host.openDrawing(farm().rect("Pasto", E0, N0, 1000, 400).build());
        int readsInBurst = -1, readsAfterCalc = -1;
        QString drawingArea;
        runWindow(host, [&](QDialog& d) {
            // Opening the window reads the layers too, so the log is emptied to count from here.
            // layerNames calls serve as the measure of how often the table was recomputed.
            host.log().clear();
            auto* real = d.findChild<QLineEdit*>("gtReal");
            auto* percent = d.findChild<QComboBox*>("gtRlPercent");
            auto* name = d.findChild<QLineEdit*>("gtOtherName0");
            // Nine edits in a row without returning to the event loop. The last round leaves 102
            // in the area field and "Pastagem 2" as the name, the values expected in the store at
            // the end.
            for (int i = 0; i < 3; ++i) {
                real->setText(QString::number(100 + i));
                emit real->editingFinished();
                percent->setCurrentIndex((i + 1) % 3);
                name->setText(QStringLiteral("Pastagem %1").arg(i));
                emit name->editingFinished();
            }
            // Still no read right after the edits, as the recalculation is deferred. One read then
            // has to serve for the whole burst, and the wait that follows would expose a second
            // timer still running.
            QCOMPARE(host.log().count("layerNames"), 0);
            QTRY_COMPARE(host.log().count("layerNames"), 1);
            // Nothing else is pending: a further wait brings no second read.
            QTest::qWait(400);
            readsInBurst = host.log().count("layerNames");
            // The calculate button works at once: the count is taken on the very next line,
            // without going back to the event loop, and must already be 2.
            d.findChild<QPushButton*>("gtCalc")->click();
            readsAfterCalc = host.log().count("layerNames");
            drawingArea = labelText(d, "gtDrawing");
        });
        QCOMPARE(readsInBurst, 1);
        QCOMPARE(readsAfterCalc, 2);
        QCOMPARE(drawingArea, QStringLiteral("100,0000"));
        const LandTable::Config back = LandTable::Config::fromJson(stored(host));
        QCOMPARE(back.realHa, 102.0);
        QCOMPARE(back.others.value(0).name, QStringLiteral("Pastagem 2"));
    }

    void manualValues()
    {
        Standin::Host host;
        host.openDrawing(farm().rect("Pasto", E0, N0, 1000, 400).build());
        // Matches the start of the label because a manual value appends a mark to it. The key in
        // the second column's user data tells value rows from headings that might begin with the
        // same word. Row numbers and items can change when the table is refilled, so the steps
        // below look the row up again after each edit.
        auto rowOf = [](QTableWidget* t, const QString& start) {
            for (int r = 0; r < t->rowCount(); ++r)
                if (t->item(r, 0) && t->item(r, 0)->text().startsWith(start) && t->item(r, 1) &&
                    !t->item(r, 1)->data(Qt::UserRole).toString().isEmpty())
                    return r;
            return -1;
        };
        QString key, valueAfterSet, valueAfterBad, labelAfterClear, valueAfterClear;
        QStringList pastoLayers;
        runWindow(host, [&](QDialog& d) {
            auto* t = d.findChild<QTableWidget*>("gtTable");
            const int r = rowOf(t, "Pasto");
            QVERIFY(r >= 0);
            // The cells carry data besides their text: the value cell holds the key under which a
            // manual value is stored, and the label cell holds the layers the row is summed from.
            key = t->item(r, 1)->data(Qt::UserRole).toString();
            pastoLayers = t->item(r, 0)->data(Qt::UserRole + 1).toStringList();
            QCOMPARE(t->item(r, 1)->text(), QStringLiteral("40,0000"));
            QVERIFY(t->item(r, 1)->flags() & Qt::ItemIsEditable);
            QVERIFY(!(t->item(r, 0)->flags() & Qt::ItemIsEditable));

            // Writing to the cell stands for typing in it. The table is refilled later, so the
            // result is polled for with QTRY and not compared at once.
            t->item(r, 1)->setText("312,45");
            QTRY_VERIFY(t->item(rowOf(t, "Pasto"), 0)->text().endsWith(QStringLiteral("  ✎ informado")));
            valueAfterSet = t->item(rowOf(t, "Pasto"), 1)->text();

            // Unreadable text must neither reach the configuration nor stay in the cell; the
            // previous manual value comes back, not the drawn 40 ha.
            t->item(rowOf(t, "Pasto"), 1)->setText("duzentos");
            QTRY_COMPARE(t->item(rowOf(t, "Pasto"), 1)->text(), QStringLiteral("312,4500"));
            valueAfterBad = t->item(rowOf(t, "Pasto"), 1)->text();

            // Blanks remove the manual value. The row returns to the area measured in the drawing,
            // 40,0000, and loses its mark, and the store must then hold no override at all.
            t->item(rowOf(t, "Pasto"), 1)->setText("  ");
            QTRY_VERIFY(!t->item(rowOf(t, "Pasto"), 0)->text().contains(QStringLiteral("✎")));
            labelAfterClear = t->item(rowOf(t, "Pasto"), 0)->text();
            valueAfterClear = t->item(rowOf(t, "Pasto"), 1)->text();
        });
        QVERIFY(!key.isEmpty());
        QCOMPARE(pastoLayers, QStringList{"Pasto"});
        QCOMPARE(valueAfterSet, QStringLiteral("312,4500"));
        QCOMPARE(valueAfterBad, QStringLiteral("312,4500"));
        QCOMPARE(valueAfterClear, QStringLiteral("40,0000"));
        QCOMPARE(labelAfterClear, QStringLiteral("Pasto"));
        QVERIFY(LandTable::Config::fromJson(stored(host)).overrides.isEmpty());
    }

    void manualValueIsStored()
    {
        Standin::Host host;
        host.openDrawing(farm().rect("Pasto", E0, N0, 1000, 400).build());
        QString key;
        runWindow(host, [&](QDialog& d) {
            auto* t = d.findChild<QTableWidget*>("gtTable");
            // Takes the first row that has a key, whichever it is: storing a manual value must not
            // depend on the kind of row.
            for (int r = 0; r < t->rowCount() && key.isEmpty(); ++r)
                if (t->item(r, 1))
                    key = t->item(r, 1)->data(Qt::UserRole).toString();
            for (int r = 0; r < t->rowCount(); ++r)
                if (t->item(r, 1) && t->item(r, 1)->data(Qt::UserRole).toString() == key) {
                    t->item(r, 1)->setText("=10+2,5");
                    // Leaves the loop as soon as the cell is written, because an edit can cause
                    // the table to be refilled and the remaining rows need no visit.
                    break;
                }
        });
        QVERIFY(!key.isEmpty());
        const LandTable::Config back = LandTable::Config::fromJson(stored(host));
        // The fallback of -1 separates a key that is absent from one stored with 0. The typed
        // expression is stored as its result, 10 + 2.5 = 12.5.
        QCOMPARE(back.overrides.value(key, -1), 12.5);
    }

    // The badges and the conference for drawings that give each of their texts.
    void badgesAndConference_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("drawing");  // "empty" or "+"-joined parts
        QTest::addColumn<QString>("diff");
        QTest::addColumn<QString>("residual");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QStringList>("conference");  // lines after the heading

        // Layer names go into labels that interpret rich text, so "<", ">" and "&" must appear as
        // entities. With no perimeter, no document area and nothing drawn, the three badges fall
        // back to their texts without figures.
        QTest::newRow("empty drawing, names escaped")
            << R"j({"perimeterLayer":"Perímetro <A&B>","vnLayer":"Mata & cia","appLayers":["APP<1>","APP 2"]})j"
            << "empty" << "sem Área Real" << "—" << "sem Perímetro"
            << QStringList{"Nada desenhado ainda: desenhe com PL … C nas camadas Perímetro &lt;A&amp;B&gt;, Mata &amp; "
                           "cia, APP&lt;1&gt; e nas das Outras Feições."};
        QTest::newRow("document area equal, everything classified")
            << R"j({"realHa":100})j" << "pasto100"
            << "✔ Iguais" << "✔ Sem resíduo"
            << "<b style='color:%1'>0,0000 ha</b> &nbsp;<a href='restante'>mostrar onde</a>"
            << QStringList{"Área Restante 0,0000 ha = Resíduo 0,0000 + sobreposição 0,0000 + diferença do desenho "
                           "0,0000 ✔ fecha"};
        // The drawing has 100 ha against 99.5 in the document, hence +0,5. With 40 ha classified,
        // 99.5 - 40 = 59.5 are missing from the document area and 100 - 40 = 60 from the
        // perimeter. The conference closes because 59.5 + 0 + 0.5 = 60. The open polyline adds no
        // area and is only reported.
        QTest::newRow("drawing larger, part left, open polyline")
            << R"j({"realHa":99.5})j" << "pasto40+open"
            << "Desenho +0,5000 ha" << "Faltam 59,5000 ha"
            << "<b style='color:%1'>60,0000 ha</b> &nbsp;<a href='restante'>mostrar onde</a>"
            << QStringList{"Área Restante 60,0000 ha = Resíduo 59,5000 + sobreposição 0,0000 + diferença do desenho "
                           "0,5000 ✔ fecha",
                           "⚠ 1 polilinha(s) aberta(s) nas camadas da tabela — ignorada(s)"};
        // Pasture covers 0 to 400 m north and farming 390 to 1010, so 40 + 62 = 102 ha are
        // classified, 1.5 over the document's 100.5. Inside the perimeter nothing remains, yet
        // -1.5 + 1.0 - 0.5 = -1.0: the hectare beyond the perimeter is the difference named in the
        // text. The badge writes a true minus sign, the conference a hyphen.
        QTest::newRow("overlap of two features with escaped names")
            << R"j({"realHa":100.5,"others":[{"name":"Pasto <norte>","layers":["Pasto"]},)j"
               R"j({"name":"Soja & milho","layers":["Agricultura"]}]})j"
            << "pasto40+agri60shifted"
            << "Desenho −0,5000 ha" << "Excesso 1,5000 ha"
            << "<b style='color:%1'>0,0000 ha</b> &nbsp;<a href='restante'>mostrar onde</a>"
            << QStringList{"⚠ <b>Pasto &lt;norte&gt; × Soja &amp; milho: 1,0000 ha sobrepostos</b> — contados 2 vezes "
                           "no total &nbsp;<a href='ov:0'>mostrar onde</a>",
                           "Área Restante 0,0000 ha = Resíduo -1,5000 + sobreposição 1,0000 + diferença do desenho "
                           "-0,5000 <span style='color:" + PluginTema::alerta() +
                               "'>(diferença de -1,0000 ha: feição fora do Perímetro ou RL/APP sobreposta)</span>"};
        // Vertices no drawing in metres can hold are dropped, and said so.
        QTest::newRow("a vertex beyond 1e9 m, everything classified")
            << R"j({"realHa":100})j" << "pasto100spike"
            << "✔ Iguais" << "✔ Sem resíduo"
            << "<b style='color:%1'>0,0000 ha</b> &nbsp;<a href='restante'>mostrar onde</a>"
            << QStringList{"Área Restante 0,0000 ha = Resíduo 0,0000 + sobreposição 0,0000 + diferença do desenho "
                           "0,0000 ✔ fecha",
                           "⚠ 1 polilinha(s) com vértice(s) não finito(s) ou além de 1e9 m — vértice(s) ignorado(s)"};
        // Two typed values that overflow their total: never "nada a apontar".
        QTest::newRow("a total that is not finite, no perimeter")
            << R"j({"others":[{"name":"Pasto","layers":["Pasto"]},{"name":"Soja","layers":["Soja"]}],)j"
               R"j("overrides":{"out.pasto":1e308,"out.soja":1e308}})j" << "bare+pasto100"
            << "sem Área Real" << "—" << "sem Perímetro"
            << QStringList{"⚠ a tabela tem valores que não são números finitos (coordenadas ou valores informados "
                           "grandes demais)"};
    }

    void badgesAndConference()
    {
        QFETCH(QString, config);
        QFETCH(QString, drawing);
        QFETCH(QString, diff);
        QFETCH(QString, residual);
        QFETCH(QString, remaining);
        QFETCH(QStringList, conference);

        const QStringList parts = drawing.split('+');
        // "empty" and "bare" start from a builder without the farm, and so without its perimeter.
        // The other rows get the farm with the additional Agricultura layer that the overlap case
        // draws on.
        DrawingBuilder b = drawing == "empty" || parts.contains("bare") ? DrawingBuilder() : farm({"Agricultura"});
        if (parts.contains("pasto100"))
            b.rect("Pasto", E0, N0, 1000, 1000);
        if (parts.contains("pasto100spike"))
            b.polygon("Pasto", {{E0, N0}, {E0 + 500, 1e154}, {E0 + 1000, N0}, {E0 + 1000, N0 + 1000},
                                {E0, N0 + 1000}});
        if (parts.contains("pasto40"))
            b.rect("Pasto", E0, N0, 1000, 400);
        // 1 ha over the pasture and 1 ha outside the perimeter, which the audit flags.
        if (parts.contains("agri60shifted"))
            b.rect("Agricultura", E0, N0 + 390, 1000, 620);
        // Three points added with line and not with rect or polygon: this is the open polyline
        // that the conference counts and leaves out of the area.
        if (parts.contains("open"))
            b.line("Pasto", {{E0 + 10, N0 + 500}, {E0 + 900, N0 + 510}, {E0 + 600, N0 + 900}});
        b.json("gerarTabela", parseJson(config));
        Standin::Host host;
        host.openDrawing(b.build());
        QString gotDiff, gotResidual, gotRemaining, gotConference, remainingStyle;
        runWindow(host, [&](QDialog& d) {
            gotDiff = diffBadge(d)->text();
            gotResidual = labelText(d, "gtResidual");
            gotRemaining = labelText(d, "gtRemaining");
            remainingStyle = d.findChild<QLabel*>("gtRemaining")->styleSheet();
            gotConference = labelText(d, "gtConference");
        });
        QCOMPARE(gotDiff, diff);
        QCOMPARE(gotResidual, residual);
        // The colour is filled in here because it depends on the theme in force when the test
        // runs. Rows with a figure also require an empty style sheet, the colour being carried by
        // the text itself. "sem Perímetro" has no placeholder and skips both.
        if (remaining.contains("%1")) {
            remaining = remaining.arg(PluginTema::textoForte(QColor("#4527a0")).name());
            QCOMPARE(remainingStyle, QString());
        }
        QCOMPARE(gotRemaining, remaining);
        // The rows list only what follows the heading; heading and lines are joined as the label
        // shows them, so a line too many or in another order fails.
        QCOMPARE(gotConference, (QStringList{"<b>Conferência</b>"} + conference).join("<br>"));
    }

    // The conference fits its text while short; with hundreds of overlap lines it
    // scrolls, and the window stays within a screen with every button reachable.
    void conferenceScrollsWhenLong_data()
    {
        QTest::addColumn<int>("features");  // rows, each on its own layer, all over one another
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("no overlap") << 1 << false;
        QTest::newRow("one overlap") << 2 << false;
        QTest::newRow("190 overlaps") << 20 << true;
    }

    void conferenceScrollsWhenLong()
    {
        QFETCH(int, features);
        QFETCH(bool, scrolls);
        QJsonArray others;
        QStringList layers;
        for (int i = 0; i < features; ++i) {
            layers << QStringLiteral("Uso%1").arg(i);
            others.append(QJsonObject{{"name", QStringLiteral("Feição %1").arg(i)}, {"layers", QJsonArray{layers.last()}}});
        }
        DrawingBuilder b = farm(layers);
        // Each square of 300 m is shifted 1 m east of the one before. Even the first and the
        // twentieth still share a strip 281 m wide, so each pair of features overlaps.
        for (int i = 0; i < features; ++i)
            b.rect(layers[i], E0 + 10 + i, N0 + 10, 300, 300);
        b.json("gerarTabela", QJsonObject{{"others", others}});
        Standin::Host host;
        host.openDrawing(b.build());
        int overlapLines = -1, minimumHeight = -1, labelShort = -1, range = -1;
        bool buttonsInside = false;
        runWindow(host, [&](QDialog& d) {
            // A fixed size gives the label the same width to wrap in on each run; settle then lets
            // the layout take effect before heights are read.
            d.resize(1100, 700);
            settle();
            auto* label = d.findChild<QLabel*>("gtConference");
            overlapLines = int(label->text().count(QStringLiteral("sobrepostos")));
            minimumHeight = d.minimumSizeHint().height();
            // The height the text needs at this width, less the height it has. Zero means the
            // label fits its text exactly; the check applies to the short cases, where nothing may
            // be cut off or padded.
            labelShort = label->heightForWidth(label->width()) - label->height();
            // A widget set in a QScrollArea is a child of the viewport, which is itself a child of
            // the scroll area, hence two steps up. The scroll bar's maximum is 0 when everything
            // fits, and -1 marks a label that is not in a scroll area.
            auto* scroll = qobject_cast<QScrollArea*>(label->parentWidget()->parentWidget());
            range = scroll ? scroll->verticalScrollBar()->maximum() : -1;
            auto* close = d.findChild<QPushButton*>("gtClose");
            buttonsInside = close->isVisible() &&
                            d.rect().contains(QRect(close->mapTo(&d, QPoint(0, 0)), close->size()));
        });
        // Every feature overlaps each of the others once: 1 gives 0 lines, 2 give 1, and 20 give
        // 20 * 19 / 2 = 190.
        QCOMPARE(overlapLines, features * (features - 1) / 2);
        QVERIFY2(minimumHeight < 700, qPrintable(QString::number(minimumHeight)));
        QVERIFY(buttonsInside);
        QVERIFY(range >= 0);
        QCOMPARE(range > 0, scrolls);
        if (!scrolls)
            QCOMPARE(labelShort, 0);
    }

    // In the light theme the colours are the table's own: a Reserva Legal
    // drawn short of the rule gives a deficit row, the APP split is automatic.
    void tableRowsInLightTheme()
    {
        // Set before the window is built, as the table takes its colours from the theme while
        // filling itself.
        qApp->setProperty("zavridaEscuro", false);
        Standin::Host host;
        // Reserva Legal is 10 ha, below the 20 ha that 20% of the 100 ha farm requires, which
        // produces the deficit row. APP runs from 250 to 350 m north and native vegetation ends at
        // 300, so half of the APP lies in vegetation and half outside for the automatic split to
        // divide.
        host.openDrawing(farm()
                             .rect("Reserva Legal", E0, N0, 1000, 100)
                             .rect("Vegetação Nativa", E0, N0, 1000, 300)
                             .rect("APP", E0, N0 + 250, 1000, 100)
                             .build());
        QStringList deficit, total, automatic, headers;
        runWindow(host, [&](QDialog& d) {
            auto* t = d.findChild<QTableWidget*>("gtTable");
            for (int r = 0; r < t->rowCount(); ++r) {
                QTableWidgetItem* first = t->item(r, 0);
                if (!first)
                    continue;
                // Text colour, background, weight and editability are folded into one string per
                // row, so that a failure prints the whole look of the row.
                const QString look = QStringLiteral("%1 on %2 bold %3 editable %4")
                                         .arg(first->foreground().color().name(), first->background().color().name())
                                         .arg(first->font().bold())
                                         .arg(t->item(r, 1) && (t->item(r, 1)->flags() & Qt::ItemIsEditable));
                if (first->background().color() == QColor("#ffebee"))
                    deficit << look;
                if (first->background().color() == QColor("#dcedc8"))
                    total << look;
                if (first->text().endsWith("  [auto]"))
                    automatic << first->text();
                // Section headings span the three columns. Another spanning row is told apart by
                // its background and left out, since the list must hold the three section names
                // alone.
                if (t->columnSpan(r, 0) == 3 && first->background().color() != QColor("#fff3e0"))
                    headers << first->text();
            }
        });
        // Cleared before the comparisons, because a QCOMPARE that fails returns from the test and
        // would leave the light theme set for the tests after it. An invalid QVariant removes the
        // property.
        qApp->setProperty("zavridaEscuro", QVariant());
        QCOMPARE(deficit.size(), 1);
        QCOMPARE(deficit[0], QStringLiteral("#c62828 on #ffebee bold 1 editable 0"));
        QCOMPARE(total.size(), 1);
        QCOMPARE(total[0], QStringLiteral("#1b5e20 on #dcedc8 bold 1 editable 0"));
        QVERIFY(!automatic.isEmpty());
        QCOMPARE(headers, (QStringList{"Reserva Legal", "APP", "Outras Feições"}));
    }

    // Rules panel: a sequence of actions on a drawing with layers A to D and X,
    // then the configuration the window stores when it closes.
    void rulesPanel_data()
    {
        QTest::addColumn<QString>("start");     // stored configuration
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("expected");  // fields of the stored configuration
        QTest::addColumn<QStringList>("shown"); // "combo=text" after the actions

        // An action is "verb target argument", parted by single blanks. pick chooses an entry by
        // its text, index by its number, click and toggle press, name types a feature's name, and
        // check compares a combo midway. Combos and buttons are addressed as panelCombo and
        // panelButton read them.
        QTest::newRow("APP layer chosen") << "{}" << QStringList{"pick app:0 X"} << R"j({"appLayers":["X"]})j"
                                          << QStringList{"app:0=X"};
        QTest::newRow("APP layer chosen on an empty list")
            << R"j({"appLayers":[]})j" << QStringList{"check app:0=(nenhuma)", "pick app:0 X"}
            << R"j({"appLayers":["X"]})j" << QStringList{};
        // A new line is kept in the configuration as the placeholder itself until a layer is
        // chosen. Features behave differently: an added one, further down, has an empty list and
        // merely shows a placeholder.
        QTest::newRow("plus adds the placeholder line")
            << R"j({"appLayers":["X"]})j" << QStringList{"click gtAppAddLayer"}
            << R"j({"appLayers":["X","(nenhuma)"]})j" << QStringList{"app:1=(nenhuma)"};
        QTest::newRow("placeholder line then a layer")
            << R"j({"appLayers":["X"]})j" << QStringList{"click gtAppAddLayer", "pick app:1 A"}
            << R"j({"appLayers":["X","A"]})j" << QStringList{"app:1=A"};
        QTest::newRow("APP entry dropped: panel follows")
            << R"j({"appLayers":["A","B","C"]})j" << QStringList{"pick app:1 (nenhuma)", "check app:1=C", "pick app:1 D"}
            << R"j({"appLayers":["A","D"]})j" << QStringList{"app:0=A", "app:1=D"};
        QTest::newRow("APP minus removes its line")
            << R"j({"appLayers":["A","B","C"]})j" << QStringList{"click appminus:1"}
            << R"j({"appLayers":["A","C"]})j" << QStringList{"app:1=C"};
        QTest::newRow("row entry dropped: panel follows")
            << R"j({"others":[{"name":"Pasto","layers":["A","B","C"]}]})j"
            << QStringList{"pick row:0:1 (nenhuma)", "check row:0:1=C", "pick row:0:1 D"}
            << R"j({"others":[{"name":"Pasto","layers":["A","D"]}]})j" << QStringList{};
        QTest::newRow("empty row gets a layer")
            << R"j({"others":[{"name":"Pasto","layers":[]}]})j" << QStringList{"check row:0:0=(nenhuma)", "pick row:0:0 X"}
            << R"j({"others":[{"name":"Pasto","layers":["X"]}]})j" << QStringList{};
        QTest::newRow("row plus, then minus")
            << R"j({"others":[{"name":"Pasto","layers":["A"]}]})j"
            << QStringList{"click gtOtherAddLayer0", "check row:0:1=(nenhuma)", "click rowminus:0:1"}
            << R"j({"others":[{"name":"Pasto","layers":["A"]}]})j" << QStringList{};
        QTest::newRow("row removed")
            << R"j({"others":[{"name":"Pasto","layers":["A"]},{"name":"Soja","layers":["B"]}]})j"
            << QStringList{"click gtOtherRemove0"} << R"j({"others":[{"name":"Soja","layers":["B"]}]})j"
            << QStringList{};
        QTest::newRow("feature added")
            << R"j({"others":[{"name":"Pasto","layers":["A"]}]})j" << QStringList{"click gtAddFeature"}
            << R"j({"others":[{"name":"Pasto","layers":["A"]},{"name":"Nova feição","layers":[]}]})j"
            << QStringList{"row:1:0=(nenhuma)"};
        // The argument is what follows the second blank, here two blanks. A name that is empty
        // once trimmed is refused and "Pasto" stays.
        QTest::newRow("blank name keeps the previous one")
            << R"j({"others":[{"name":"Pasto","layers":["A"]}]})j" << QStringList{"name 0   "}
            << R"j({"others":[{"name":"Pasto","layers":["A"]}]})j" << QStringList{};
        QTest::newRow("name trimmed")
            << R"j({"others":[{"name":"Pasto","layers":["A"]}]})j" << QStringList{"name 0  Pastagem "}
            << R"j({"others":[{"name":"Pastagem","layers":["A"]}]})j" << QStringList{};
        QTest::newRow("percent chosen") << "{}" << QStringList{"index gtRlPercent 2"} << R"j({"rlPercent":80})j"
                                        << QStringList{};
        // 50 is not among the choices, so the combo shows its 20% entry while the configuration
        // keeps 50. Opening and closing the window must not replace a value the user has not
        // touched.
        QTest::newRow("unknown percent kept until chosen")
            << R"j({"rlPercent":50})j" << QStringList{} << R"j({"rlPercent":50})j"
            << QStringList{"gtRlPercent=20% (demais regiões)"};
        QTest::newRow("missing RL layer shown and kept")
            << R"j({"rlLayer":"RL averbada"})j" << QStringList{} << R"j({"rlLayer":"RL averbada"})j"
            << QStringList{"gtRlLayer=RL averbada"};
        QTest::newRow("vegetation layer chosen")
            << "{}" << QStringList{"pick gtVnLayer B"} << R"j({"vnLayer":"B"})j" << QStringList{};
        QTest::newRow("split switched off, RL excluded")
            << "{}" << QStringList{"toggle gtAppAuto", "toggle rl"} << R"j({"appAutoSplit":false,"includeRl":false})j"
            << QStringList{};
        // The rows expected are taken from a default configuration and not spelled out, so they
        // follow a change of the defaults. The manual value stays although its feature list is
        // replaced.
        QTest::newRow("defaults restored, manual values kept")
            << R"j({"others":[{"name":"Pasto","layers":["A"]}],"overrides":{"pasto":3}})j"
            << QStringList{"click gtResetFeatures"}
            << QString(R"j({"overrides":{"pasto":3},"others":%1})j")
                   .arg(QString::fromUtf8(QJsonDocument(LandTable::Config().toJson().value("others").toArray())
                                              .toJson(QJsonDocument::Compact)))
            << QStringList{};
    }

    void rulesPanel()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, actions);
        QFETCH(QString, expected);
        QFETCH(QStringList, shown);
        // Only the fields the row names differ from the defaults.
        QJsonObject startJson = LandTable::Config().toJson();
        const QJsonObject changes = parseJson(start);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            startJson[it.key()] = it.value();
        Standin::Host host;
        host.openDrawing(farm({"A", "B", "C", "D", "X"}).json("gerarTabela", startJson).build());
        QStringList problems;
        runWindow(host, [&](QDialog& d) {
            for (const QString& a : actions) {
                const QString verb = a.section(' ', 0, 0);
                const QString target = a.section(' ', 1, 1);
                // Takes everything after the second blank, so an argument may contain blanks or
                // begin with one, as the name rows need.
                const QString arg = a.section(' ', 2);
                if (verb == "pick") {
                    QComboBox* combo = panelCombo(d, target);
                    // The entry is looked up first because setCurrentIndex with -1 would clear the
                    // combo and look like an action of its own. The problem is noted and the
                    // remaining actions still run.
                    if (!combo || combo->findText(arg) < 0) {
                        problems << "cannot pick " + a;
                        continue;
                    }
                    combo->setCurrentIndex(combo->findText(arg));
                } else if (verb == "click") {
                    QPushButton* button = panelButton(d, target);
                    if (!button) {
                        problems << "no button " + target;
                        continue;
                    }
                    button->click();
                } else if (verb == "index") {
                    panelCombo(d, target)->setCurrentIndex(arg.toInt());
                } else if (verb == "toggle") {
                    if (target == "rl") {
                        // The box that includes Reserva Legal is addressed by position, as the
                        // first check box of the panel; a box placed above it would be toggled in
                        // its stead.
                        panelChildren<QCheckBox>(d).value(0)->toggle();
                    } else
                        panelNamed<QCheckBox>(d, target)->toggle();
                } else if (verb == "name") {
                    auto* edit = panelNamed<QLineEdit>(d, "gtOtherName" + target);
                    edit->setText(arg);
                    emit edit->editingFinished();
                } else if (verb == "check") {
                    QComboBox* combo = panelCombo(d, target.section('=', 0, 0));
                    if (!combo || combo->currentText() != target.section('=', 1))
                        problems << a + " shows " + (combo ? combo->currentText() : QString("nothing"));
                }
                // Many actions rebuild the panel. The next one must find the new widgets, so
                // pending calls and deletions are run after each action and no widget is kept from
                // one to the next.
                settle();
            }
            for (const QString& s : shown) {
                QComboBox* combo = panelCombo(d, s.section('=', 0, 0));
                if (!combo || combo->currentText() != s.section('=', 1))
                    problems << s + " shows " + (combo ? combo->currentText() : QString("nothing"));
            }
            // With the automatic split switched off, the two combos right after the APP line are
            // for choosing its parts by hand and must be enabled. Counting from "app:0" works
            // because that row starts with the default configuration.
            if (!actions.filter("toggle gtAppAuto").isEmpty()) {
                const QVector<QComboBox*> combos = panelChildren<QComboBox>(d);
                const int app = combos.indexOf(panelCombo(d, "app:0"));
                if (!combos.value(app + 1)->isEnabled() || !combos.value(app + 2)->isEnabled())
                    problems << "split combos still disabled";
            }
        });
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        const QJsonObject back = stored(host);
        const QJsonObject want = parseJson(expected);
        // Unreadable expected JSON would become an empty object, and the loop below would then
        // pass without comparing anything.
        QVERIFY(!want.isEmpty());
        // Only the fields named by the row are compared, each as a whole, so a row about APP
        // layers says nothing of the others. A failure prints the field as compact JSON.
        for (auto it = want.begin(); it != want.end(); ++it)
            QVERIFY2(back.value(it.key()) == it.value(),
                     qPrintable(it.key() + ": " +
                                QString::fromUtf8(QJsonDocument(QJsonObject{{it.key(), back.value(it.key())}})
                                                      .toJson(QJsonDocument::Compact))));
    }

    // A layer name as long as surveyors write them neither widens the window
    // nor pushes the panel's "Incluir" boxes and its buttons out of view: the
    // combos show it elided, and whole in their tooltip.
    void longLayerNameStaysInView_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << QStringLiteral("Pasto sujo");
        QTest::newRow("85 characters")
            << QStringLiteral("Área de Preservação Permanente - margem do Córrego da Onça (faixa de 30 m) - Gleba 02");
    }

    void longLayerNameStaysInView()
    {
        QFETCH(QString, name);
        LandTable::Config config;
        // The long name goes to the first feature row, so the combo to inspect later is "row:0:0",
        // and the drawing gets a shape on that layer as well.
        config.others[0].layers = QStringList{name};
        Standin::Host host;
        host.openDrawing(farm({name}).rect(name, E0 + 10, N0 + 10, 50, 50).json("gerarTabela", config.toJson()).build());
        QStringList outside;
        QString tip;
        QSize size, opening;
        int viewport = 0;
        runWindow(host, [&](QDialog& d) {
            settle();
            size = d.size();
            // The window as it opens on a drawing whose layer names are all short.
            Standin::Desenho plain;
            plain.putLayer(QStringLiteral("Perimetro"), QColor(Qt::red), true);
            // A second window, built on a drawing with one short layer name and callbacks that
            // supply no shapes and ignore their text, gives the size to compare with. It is
            // declared after the drawing it points to and is therefore destroyed before it, when
            // the step ends.
            GerarTabelaDialog reference(&plain, [] { return UsageTable::Input(); }, [](const QString&) {});
            reference.show();
            settle();
            opening = reference.size();
            reference.hide();
            auto* scroll = d.findChild<QScrollArea*>();
            viewport = scroll->viewport()->width();
            // Buttons and check boxes are both QAbstractButton, so one pass covers them. Positions
            // are mapped into the viewport, where a left edge below 0 or a right edge at the width
            // or beyond means hidden. QRect::right is the last pixel inside, hence the comparison
            // with >=.
            for (QAbstractButton* b : panelChildren<QAbstractButton>(d)) {
                const QRect r(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
                if (r.left() < 0 || r.right() >= viewport)
                    outside << QStringLiteral("%1 at %2..%3").arg(b->text()).arg(r.left()).arg(r.right());
            }
            QComboBox* combo = panelCombo(d, "row:0:0");
            // The event is sent directly, with no hovering delay to wait for. QToolTip keeps one
            // text for the whole application, so it is read at once and hidden again to leave
            // nothing for later steps.
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), combo->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(combo, &help);
            tip = QToolTip::text();
            QToolTip::hideText();
        });
        QCOMPARE(size, opening);
        QVERIFY(viewport > 0);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        // A name that fits is its own tooltip only where the combo has one.
        QCOMPARE(tip, name.size() > 40 ? name : QString());
    }

    // The section headers of the rules panel and of the table read at 4.5:1
    // or more, white on the section's colour, in both themes.
    void sectionHeadersReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("section");
        // Two themes by three sections give six rows, each opening its own window, so a failure
        // names the theme and the section at fault.
        for (bool dark : {false, true})
            for (const char* section : {"Reserva Legal", "APP", "Outras Feições"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QString::fromUtf8(section),
                                                                     dark ? "dark" : "light")))
                    << dark << QString::fromUtf8(section);
    }

    void sectionHeadersReadable()
    {
        QFETCH(bool, dark);
        QFETCH(QString, section);
        qApp->setProperty("zavridaEscuro", dark);
        Standin::Host host;
        host.openDrawing(farm().rect("Vegetação Nativa", E0, N0, 1000, 300).rect("Pasto", E0, N0 + 400, 500, 300).build());
        std::pair<QColor, QColor> panelHeader, tableHeader;
        bool panelFound = false, tableFound = false;
        runWindow(host, [&](QDialog& d) {
            settle();
            // The panel's heading is measured from painted pixels, while the table's colours are
            // read from its item. Both pairs hold the background first and the text second. The
            // flags guard the final checks: a heading that is not found would otherwise leave
            // invalid colours to be compared.
            for (QLabel* label : panelChildren<QLabel>(d))
                if (label->text() == section) {
                    panelHeader = paintedColours(label);
                    panelFound = true;
                }
            auto* t = d.findChild<QTableWidget*>("gtTable");
            for (int r = 0; r < t->rowCount(); ++r)
                if (QTableWidgetItem* item = t->item(r, 0); item && item->text() == section && t->columnSpan(r, 0) == 3) {
                    tableHeader = {item->background().color(), item->foreground().color()};
                    tableFound = true;
                }
        });
        // Cleared ahead of the first check that can return early, so a failing row does not pass
        // its theme on to the next test.
        qApp->setProperty("zavridaEscuro", QVariant());
        QVERIFY(panelFound && tableFound);
        const double panelRatio = contrast(panelHeader.first, panelHeader.second);
        const double tableRatio = contrast(tableHeader.first, tableHeader.second);
        QVERIFY2(panelRatio >= 4.5, qPrintable(QStringLiteral("panel %1 on %2: %3:1")
                                                   .arg(panelHeader.second.name(), panelHeader.first.name())
                                                   .arg(panelRatio, 0, 'f', 2)));
        QVERIFY2(tableRatio >= 4.5, qPrintable(QStringLiteral("table %1 on %2: %3:1")
                                                   .arg(tableHeader.second.name(), tableHeader.first.name())
                                                   .arg(tableRatio, 0, 'f', 2)));
        // Still the section's own hue, only darker: its text is white.
        QCOMPARE(panelHeader.second, QColor(Qt::white));
        QCOMPARE(tableHeader.second, QColor(Qt::white));
    }

    void wheelOnlyWithFocus()
    {
        Standin::Host host;
        host.openDrawing(farm({"A", "B"}).build());
        int before = -1, afterUnfocused = -1, afterFocused = -1;
        runWindow(host, [&](QDialog& d) {
            QComboBox* combo = panelCombo(d, "gtVnLayer");
            before = combo->currentIndex();
            // One notch of the wheel downwards, -120 in Qt's units, which on a combo normally
            // moves to the next entry. sendEvent delivers it before returning, so the index can be
            // read immediately.
            QWheelEvent down(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(combo, &down);
            afterUnfocused = combo->currentIndex();
            // Focus takes hold only in the active window, so the window is activated first, and
            // the test then waits for the focus to arrive before sending the second notch.
            d.activateWindow();
            combo->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(combo->hasFocus());
            QWheelEvent down2(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(combo, &down2);
            afterFocused = combo->currentIndex();
        });
        QCOMPARE(afterUnfocused, before);
        // The focused combo must have moved, which needs an entry after the current one. Together
        // the two checks show that the wheel is ignored for lack of focus and not altogether.
        QVERIFY(afterFocused != before);
    }

};

// Supplies main with a QApplication, needed for widgets, and runs the private slots, pairing each
// with the function of the same name ending in _data. The .moc include after it is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestGerarTabela)
#include "tst_gerartabela.moc"
