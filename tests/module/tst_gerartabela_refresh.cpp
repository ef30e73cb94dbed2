// The Gerar Tabela window after a template import: what it shows is what a
// window opened on the imported rules shows, and the conference text's place
// is measured on the text it holds now, whatever it held before.
#include "GerarTabelaDialog.h"
#include "LandTable.h"
#include "StandinHost.h"
#include "TableFarm.h"
#include "VerdantiComandos.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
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
    fresh.setText(label->text());
    fresh.ensurePolished();
    return fresh.heightForWidth(width);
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
    // changes (an import, a font change), is the one Qt measures afresh.
    void conferenceMeasuredOnItsText_data()
    {
        QTest::addColumn<int>("before");  // feature rows before the import
        QTest::addColumn<int>("after");   // and in the imported template
        QTest::addColumn<int>("pointSize");  // a font given to the label afterwards; 0: none
        QTest::newRow("190 overlaps, then none") << 20 << 1 << 0;
        QTest::newRow("none, then 190 overlaps") << 1 << 20 << 0;
        QTest::newRow("45 overlaps, then 10") << 10 << 5 << 0;
        QTest::newRow("same text, larger font") << 10 << 10 << 20;
    }

    void conferenceMeasuredOnItsText()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, pointSize);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("modelo.zvdatab"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(stackedRules(after).toJson()).toJson());
        }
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
            if (pointSize > 0) {
                QFont font = label->font();
                font.setPointSize(pointSize);
                label->setFont(font);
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
};

QTEST_MAIN(TestGerarTabelaRefresh)
#include "tst_gerartabela_refresh.moc"
