// The Gerar Tabela window after a template import: what it shows is what a
// window opened on the imported rules shows, and the conference text's place
// is measured on the text it holds now, whatever it held before.
#include "landuse/GerarTabelaDialog.h"
#include "landuse/LandTable.h"
#include "standin/StandinHost.h"
#include "TableFarm.h"
#include "module/VerdantiComandos.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using TableFarm::E0;
using TableFarm::N0;

// Layers "Uso0" ... each holding one square, every square over all the others.
Standin::DrawingBuilder stackedFarm(int layers)
{
    QStringList names;
    for (int i = 0; i < layers; ++i)
        names << QStringLiteral("Uso%1").arg(i);
    Standin::DrawingBuilder b = TableFarm::build(names);
    for (int i = 0; i < layers; ++i)
        b.rect(names[i], E0 + 10 + i, N0 + 10, 300, 300);
    return b;
}

// Rules with one feature row for each of the first `rows` stacked layers.
LandTable::Config stackedRules(int rows)
{
    LandTable::Config config;
    config.others.clear();
    for (int i = 0; i < rows; ++i)
        config.others.append(LandTable::OtherRow{QStringLiteral("Feição %1").arg(i), {QStringLiteral("Uso%1").arg(i)}});
    return config;
}

// The rules written as a template file in `dir`; empty when it cannot be written.
QString templateFile(const QTemporaryDir& dir, const LandTable::Config& rules)
{
    const QString path = dir.filePath(QStringLiteral("modelo.zvdatab"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(rules.toJson()).toJson()) < 0)
        return QString();
    return path;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Qt's own answer for the label as it stands: a plain label beside it, with
// the same text, font and style.
int freshHeightForWidth(const QLabel* label, int width)
{
    QLabel fresh(label->parentWidget());
    fresh.hide();
    fresh.setTextFormat(label->textFormat());
    fresh.setWordWrap(label->wordWrap());
    fresh.setStyleSheet(label->styleSheet());
    fresh.setFont(label->font());
    fresh.setMargin(label->margin());
    fresh.setText(label->text());
    fresh.ensurePolished();
    return fresh.heightForWidth(width);
}

// Rules whose rows hold one to three of the stacked layers, a second APP line,
// and a last row on `missingLayer`, which the window opened on other rules
// does not offer.
LandTable::Config mixedRules(int rows, const QString& missingLayer)
{
    LandTable::Config config = stackedRules(0);
    for (int i = 0; i < rows; ++i) {
        QStringList layers;
        for (int k = 0; k <= i % 3; ++k)
            layers << QStringLiteral("Uso%1").arg((i + k) % 20);
        config.others.append(LandTable::OtherRow{QStringLiteral("Feição %1").arg(i), layers});
    }
    config.others.append(LandTable::OtherRow{QStringLiteral("Averbada"), {missingLayer}});
    config.appLayers = QStringList{QStringLiteral("APP"), QStringLiteral("Uso3")};
    return config;
}

// A button of the panel: "gtOtherAddLayer0", "gtOtherRemove0", or "minus" for
// the first row's second layer.
QPushButton* panelButton(QDialog& d, const QString& which)
{
    QWidget* panel = d.findChild<QScrollArea*>()->widget();
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->objectName() == which || (which == QLatin1String("minus") && button->text() == QLatin1String("-")))
            return button;
    return nullptr;
}

}  // namespace

class TestGerarTabelaRefresh : public QObject {
    Q_OBJECT

    static void runWindow(Standin::Host& host, const std::function<void(QDialog&)>& step)
    {
        host.answerDialog([step](QDialog& d) {
            step(d);
            d.accept();
        });
        verdantiGerarTabela(&host);
    }

private slots:
    // The conference's height for a width, asked before and after the text
    // changes (an import) or its looks change (font, style sheet, margin), is
    // the one Qt measures afresh for a plain label.
    void conferenceMeasuredOnItsText_data()
    {
        QTest::addColumn<int>("before");  // feature rows before the import
        QTest::addColumn<int>("after");   // and in the imported template
        QTest::addColumn<QString>("change");  // what is changed on the label afterwards
        QTest::newRow("190 overlaps, then none") << 20 << 1 << QString();
        QTest::newRow("none, then 190 overlaps") << 1 << 20 << QString();
        QTest::newRow("45 overlaps, then 10") << 10 << 5 << QString();
        QTest::newRow("same text, larger font") << 10 << 10 << "font";
        QTest::newRow("same text, wider padding") << 10 << 10 << "sheet";
        QTest::newRow("same text, a margin") << 10 << 10 << "margin";
    }

    void conferenceMeasuredOnItsText()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QString, change);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = templateFile(dir, stackedRules(after));
        QVERIFY(!path.isEmpty());
        Standin::Host host;
        host.openDrawing(stackedFarm(20).json("gerarTabela", stackedRules(before).toJson()).build());
        host.qtDialogs().answerFileDialog(path);
        const QList<int> widths{300, 500, 900};
        QList<int> beforeImport, fresh, measured;
        QString textBefore, textAfter;
        runWindow(host, [&](QDialog& d) {
            d.resize(1100, 700);
            settle();
            auto* label = d.findChild<QLabel*>("gtConference");
            textBefore = label->text();
            for (int w : widths)
                beforeImport << label->heightForWidth(w);
            d.findChild<QPushButton*>("gtImport")->click();
            settle();
            if (change == QLatin1String("font")) {
                QFont font = label->font();
                font.setPointSize(20);
                label->setFont(font);
            } else if (change == QLatin1String("sheet")) {
                label->setStyleSheet(label->styleSheet().replace(QStringLiteral("padding:6px 9px"),
                                                                 QStringLiteral("padding:30px 60px")));
            } else if (change == QLatin1String("margin")) {
                label->setMargin(25);
            }
            textAfter = label->text();
            for (int w : widths) {
                measured << label->heightForWidth(w);
                fresh << freshHeightForWidth(label, w);
            }
        });
        QVERIFY(host.qtDialogs().unusedAnswers().isEmpty());
        QCOMPARE(int(textBefore.count(QStringLiteral("sobrepostos"))), before * (before - 1) / 2);
        QCOMPARE(int(textAfter.count(QStringLiteral("sobrepostos"))), after * (after - 1) / 2);
        QCOMPARE(measured, fresh);
        // The rows change what is measured, so a height kept from before would show.
        QVERIFY(measured != beforeImport);
    }

    // The panel's small buttons look as a button beside them with their
    // colours as a sheet of its own does, also under an application style for
    // every button.
    void smallButtonsLookAsStyledAlone_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("appSheet");
        const QString loud = QStringLiteral("QPushButton{background:navy;color:yellow;border:3px solid red;"
                                            "padding:6px;font:italic 9px 'Courier';}");
        QTest::newRow("plus") << "gtOtherAddLayer0" << "#546e7a" << QString();
        QTest::newRow("remove") << "gtOtherRemove0" << "#c62828" << QString();
        QTest::newRow("minus") << "minus" << "#9e9e9e" << QString();
        QTest::newRow("remove, loud application") << "gtOtherRemove0" << "#c62828" << loud;
        QTest::newRow("minus, loud application") << "minus" << "#9e9e9e" << loud;
    }

    void smallButtonsLookAsStyledAlone()
    {
        QFETCH(QString, which);
        QFETCH(QString, colour);
        QFETCH(QString, appSheet);
        qApp->setStyleSheet(appSheet);
        Standin::Host host;
        host.openDrawing(stackedFarm(20).json("gerarTabela", mixedRules(5, QStringLiteral("RL")).toJson()).build());
        QImage shown, alone;
        runWindow(host, [&](QDialog& d) {
            settle();
            QPushButton* button = panelButton(d, which);
            if (!button)
                return;
            QPushButton own(button->text(), button->parentWidget());
            own.setFixedSize(28, 26);
            own.setAutoDefault(false);
            own.setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:4px;"
                                             "font:bold 16px 'Arial';padding:0 0 2px 0;}"
                                             "QPushButton:hover{background:%2;}")
                                  .arg(colour, QColor(colour).darker(120).name()));
            own.show();
            shown = button->grab().toImage();
            alone = own.grab().toImage();
        });
        qApp->setStyleSheet(QString());
        QVERIFY(!shown.isNull());
        QCOMPARE(shown, alone);
    }
};

QTEST_MAIN(TestGerarTabelaRefresh)
#include "tst_gerartabela_refresh.moc"
