// The Área Consolidada result through the stand-in host: the summary of one, two and nine
// pieces, what Gerar writes and says, the destination as typed (blank, or holding markup), and
// the written layer measured by the land-use table as the engine's net area.
#include "consolidated/Consolidada.h"
#include "standin/DrawingBuilder.h"
#include "landuse/LandTable.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiFerramentas.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

using Standin::DrawingBuilder;

namespace {

constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;
const QString kPerimetro = QStringLiteral("Perímetro");

// Returns null when the command left no dialog under that name, so callers verify the pointer
// before using it. The radio button is looked up by object name too, and must exist.
QDialog* abrirTodos(Standin::Host& host)
{
    verdantiAreaConsolidada(&host);
    QDialog* d = host.mainWindow()->findChild<QDialog*>(QStringLiteral("verdantiConsolidadaDialog"));
    if (d)
        d->findChild<QRadioButton*>(QStringLiteral("consolidadaTodos"))->setChecked(true);
    return d;
}

// click() emits the signal before returning, and does nothing on a disabled button, so a button
// left disabled shows up as a failed comparison afterwards.
void clicar(QDialog* d, const char* nome)
{
    d->findChild<QPushButton*>(QString::fromLatin1(nome))->click();
}

// QLabel hands back the text as it was set, tags and entities included, which is why the expected
// strings carry <b> and &lt;.
QString info(QDialog* d)
{
    return d->findChild<QLabel*>(QStringLiteral("consolidadaInfo"))->text();
}

// The closing part of the label after a preview. The layer name is put in unescaped, so a caller
// with markup in the name passes it escaped already.
QString onde(const QString& camada = QStringLiteral("Area_Consolidada"))
{
    return QStringLiteral("<br>Tracejado no desenho. Clique em Gerar para gravar na camada “%1”.").arg(camada);
}

}  // namespace

class TestConsolidadaResultado : public QObject {
    Q_OBJECT

private slots:
    void resumo_data()
    {
        QTest::addColumn<int>("pedacos");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("status");
        // 100 m by 100 m is 10,000 m², or 1,0000 ha. A single piece gets no list of areas after
        // the total.
        QTest::newRow("one piece") << 1 << QStringLiteral("<b>1 pedaço(s) · 1,0000 ha</b>") + onde()
                                   << QStringLiteral("1 pedaço(s), 1,0000 ha");
        // The areas are listed largest first, although the 1 ha piece is drawn first.
        QTest::newRow("two pieces") << 2
                                    << QStringLiteral("<b>2 pedaço(s) · 3,0000 ha</b> — 2,0000 ha · 1,0000 ha") + onde()
                                    << QStringLiteral("2 pedaço(s), 3,0000 ha");
        // 1 + 2 + ... + 9 = 45 ha. The list stops after eight areas, 9 down to 2, and the 1 ha
        // piece is left to the dots.
        QTest::newRow("nine pieces")
            << 9
            << QStringLiteral("<b>9 pedaço(s) · 45,0000 ha</b> — 9,0000 ha · 8,0000 ha · 7,0000 ha · 6,0000 ha · "
                              "5,0000 ha · 4,0000 ha · 3,0000 ha · 2,0000 ha ...") +
                   onde()
            << QStringLiteral("9 pedaço(s), 45,0000 ha");
    }

    // Piece i is 100 m by (i + 1) x 100 m, drawn smallest first.
    void resumo()
    {
        QFETCH(int, pedacos);
        QFETCH(QString, texto);
        QFETCH(QString, status);
        // Declared before the host, so it is destroyed after it.
        Standin::SettingsFolder settings;
        Standin::Host host;
        DrawingBuilder b;
        // Rectangles 100 m wide start every 200 m, so a 100 m gap keeps neighbours from merging
        // and the number of pieces equals the number drawn.
        for (int i = 0; i < pedacos; ++i)
            b.rect(kPerimetro, E0 + 200 * i, N0, 100, 100 * (i + 1));
        Standin::Desenho* desenho = host.openDrawing(b.build());
        QDialog* d = abrirTodos(host);
        QVERIFY(d);
        clicar(d, "consolidadaPrevia");
        QCOMPARE(info(d), texto);
        QCOMPARE(desenho->preview()->rings.size(), pedacos);
        clicar(d, "consolidadaGerar");
        QCOMPARE(host.statusMessages().last(), QStringLiteral("Área Consolidada — %1 gravado(s) na camada "
                                                              "“Area_Consolidada” (Ctrl+Z desfaz)")
                                                   .arg(status));
        QCOMPARE(info(d), QStringLiteral("Gravado: %1 na camada “Area_Consolidada”.").arg(status));
        QCOMPARE(desenho->entitiesOn(QStringLiteral("Area_Consolidada")).size(), pedacos);
        d->close();
    }

    void gerar_data()
    {
        QTest::addColumn<QString>("destino");  // as typed
        QTest::addColumn<QString>("camada");   // as written
        QTest::addColumn<int>("buracos");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("gravado");
        QTest::newRow("a piece without holes")
            << QStringLiteral("Area_Consolidada") << QStringLiteral("Area_Consolidada") << 0
            << QStringLiteral("Área Consolidada — 1 pedaço(s), 1,0000 ha gravado(s) na camada “Area_Consolidada” "
                              "(Ctrl+Z desfaz)")
            << QStringLiteral("Gravado: 1 pedaço(s), 1,0000 ha na camada “Area_Consolidada”.");
        // Two holes of 10 m by 10 m take 200 m² from 10,000 m², leaving 0,9800 ha. Only the status
        // message mentions the holes.
        QTest::newRow("a piece with two holes")
            << QStringLiteral("Area_Consolidada") << QStringLiteral("Area_Consolidada") << 2
            << QStringLiteral("Área Consolidada — 1 pedaço(s), 0,9800 ha gravado(s) na camada “Area_Consolidada” com "
                              "2 ilha(s) (buracos) recortada(s) em 1 pedaço(s) (Ctrl+Z desfaz)")
            << QStringLiteral("Gravado: 1 pedaço(s), 0,9800 ha na camada “Area_Consolidada”.");
        QTest::newRow("a blank destination") << QStringLiteral("   ") << QStringLiteral("Area_Consolidada") << 0
                                             << QStringLiteral("Área Consolidada — 1 pedaço(s), 1,0000 ha gravado(s) "
                                                               "na camada “Area_Consolidada” (Ctrl+Z desfaz)")
                                             << QStringLiteral("Gravado: 1 pedaço(s), 1,0000 ha na camada "
                                                               "“Area_Consolidada”.");
        // The outer spaces are trimmed. The layer and the status message keep the name as plain
        // text, while the label, being rich text, needs it escaped.
        QTest::newRow("markup in the destination")
            << QStringLiteral(" <i>AC</i> & 2 ") << QStringLiteral("<i>AC</i> & 2") << 0
            << QStringLiteral("Área Consolidada — 1 pedaço(s), 1,0000 ha gravado(s) na camada “<i>AC</i> & 2” "
                              "(Ctrl+Z desfaz)")
            << QStringLiteral("Gravado: 1 pedaço(s), 1,0000 ha na camada “&lt;i&gt;AC&lt;/i&gt; &amp; 2”.");
    }

    void gerar()
    {
        QFETCH(QString, destino);
        QFETCH(QString, camada);
        QFETCH(int, buracos);
        QFETCH(QString, status);
        QFETCH(QString, gravado);
        Standin::SettingsFolder settings;
        Standin::Host host;
        DrawingBuilder b;
        b.rect(kPerimetro, E0, N0, 100, 100);
        // The holes span 20 to 30 m and 60 to 70 m eastward, clear of each other and of the
        // square's sides, so each stays a separate hole.
        for (int i = 0; i < buracos; ++i)
            b.rect(QStringLiteral("Mata"), E0 + 20 + 40 * i, N0 + 40, 10, 10);
        Standin::Desenho* desenho = host.openDrawing(b.build());
        QDialog* d = abrirTodos(host);
        QVERIFY(d);
        // On an editable combo box this sets the text as typing would; on a fixed list it could
        // only pick an entry already there.
        d->findChild<QComboBox*>(QStringLiteral("consolidadaDestino"))->setCurrentText(destino);
        clicar(d, "consolidadaPrevia");
        QVERIFY(info(d).endsWith(onde(camada.toHtmlEscaped())));
        QCOMPARE(desenho->preview()->rings.size(), 1 + buracos);
        clicar(d, "consolidadaGerar");
        QCOMPARE(host.statusMessages().last(), status);
        QCOMPARE(info(d), gravado);
        QVERIFY(desenho->layer(camada));
        // One closed polyline for the piece, its holes reached along cuts.
        const ZavriRings escritos = desenho->entitiesOn(camada);
        QCOMPARE(escritos.size(), 1);
        QVERIFY(Consolidada::fechado(escritos[0]));
        // A closed square has 5 points. Each hole adds 6: its four corners, its first corner
        // again, and the return to where the cut began. Two holes give 17.
        QCOMPARE(escritos[0].size(), 5 + 6 * buracos);
        QVERIFY(!desenho->preview().has_value());
        QVERIFY(host.log().ops().contains(QStringLiteral("refreshViews")));
        d->close();
    }

    // The written layer as Gerar Tabela measures it: the area of the pieces, holes taken away,
    // also where a strip leaves holes and a piece is cut in two.
    void gerarTabelaMede()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        DrawingBuilder b;
        b.polygon(kPerimetro, {{E0, N0}, {E0 + 1000, N0 + 30}, {E0 + 980, N0 + 1000}, {E0 - 20, N0 + 950}});
        b.rect(QStringLiteral("Mata Nativa"), E0 + 100, N0 + 100, 200, 200);
        b.rect(QStringLiteral("Mata Nativa"), E0 + 700, N0 + 600, 150, 100);
        // Runs from below the perimeter to above it, so its strip cuts the area in two.
        b.line(QStringLiteral("Hidrografia"), {{E0 + 600, N0 - 50}, {E0 + 550, N0 + 500}, {E0 + 640, N0 + 1100}});
        // Lies wholly inside the eastern piece, so its strip leaves a hole there instead of a cut.
        b.line(QStringLiteral("Hidrografia"), {{E0 + 800, N0 + 100}, {E0 + 850, N0 + 200}, {E0 + 900, N0 + 150}});
        LandTable::Config config;
        config.perimeterLayer = kPerimetro;
        config.others = {LandTable::OtherRow{QStringLiteral("Área Consolidada"), {QStringLiteral("Area_Consolidada")}}};
        // The table's configuration has to be in the drawing before build(), since it is read back
        // from the drawing further down.
        b.json(QStringLiteral("gerarTabela"), config.toJson());
        Standin::Desenho* desenho = host.openDrawing(b.build());
        QDialog* d = abrirTodos(host);
        QVERIFY(d);
        clicar(d, "consolidadaPrevia");
        const ZavriRings previa = desenho->preview()->rings;
        QCOMPARE(previa.size(), 2 + 3);  // two pieces, two vegetation holes and one strip hole

        // The reference area, computed without the dialog. The comparison holds only while these
        // layers and figures agree with what the dialog uses.
        const QVector<Consolidada::Pedaco> pedacos = Consolidada::calcular(
            desenho->entitiesOn(kPerimetro),
            desenho->entitiesOn(QStringLiteral("Mata Nativa")),
            {Consolidada::Linha{desenho->entitiesOn(QStringLiteral("Hidrografia"))[0], 2},
             Consolidada::Linha{desenho->entitiesOn(QStringLiteral("Hidrografia"))[1], 2}},
            100);
        double liquida = 0;
        for (const Consolidada::Pedaco& p : pedacos)
            liquida += p.area;
        clicar(d, "consolidadaGerar");
        QCOMPARE(desenho->entitiesOn(QStringLiteral("Area_Consolidada")).size(), 2);

        // Has to come after Gerar, because the table's input is taken from the drawing with its
        // new layer.
        const LandTable::Result r =
            LandTable::compute(verdantiEntradaDoDesenho(desenho), verdantiConfigDoDesenho(desenho));
        // Stays negative if no row has the label, so a missing row fails the comparison below.
        double medida = -1;
        for (const LandTable::Line& l : r.lines)
            if (l.label == QStringLiteral("Área Consolidada"))
                medida = l.areaHa * 10000;
        // The tolerance is relative: on roughly 900,000 m² it allows about 0.9 m².
        QVERIFY2(std::abs(medida - liquida) <= 1e-6 * liquida,
                 qPrintable(QStringLiteral("%1 m² against %2 m²").arg(medida, 0, 'f', 4).arg(liquida, 0, 'f', 4)));
        d->close();
    }
};

// Widgets need a QApplication, which this macro creates. The moc file is included because the
// Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestConsolidadaResultado)
#include "tst_consolidada_resultado.moc"
