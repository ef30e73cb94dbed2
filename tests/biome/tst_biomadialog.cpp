// The Bioma do Imóvel window through the stand-in host: what its refresh shows
// for each state of files and perimeter (maps written by GDAL), the automatic
// perimeter, the file and perimeter handlers, and the window outliving its
// drawing or a pending pick.
#include "JanelaBioma.h"
#include "ShpFixture.h"
#include "module/VerdantiInterno.h"
#include "module/PluginTema.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

using namespace JanelaBioma;

namespace {

// The expected window texts are spelled out here in full, so a change of wording in the window
// fails the comparisons until these strings change with it.
const QString kFonte = QStringLiteral("Fonte: IBGE — Limite dos Biomas, escala 1:250.000");
const QString kSistema = QStringLiteral(". Sistema de referência: SIRGAS 2000.");
// Besides being an expected label, this text tells refresh() which rows have no usable biome map,
// and so which button it expects as the default one.
const QString kSemArquivo =
    QStringLiteral("nenhum arquivo — clique em Baixar do IBGE (só na 1ª vez) ou Escolher... um já baixado");
const QString kSemPerimetro = QStringLiteral("nenhum perímetro — clique em Escolher › e depois dentro do imóvel");

// Builds the expected source line for one or two maps. With "dois_2019.zip" the part reads
// "(versão 2019) — arquivo dois_2019.zip › dois_2019.shp". The year is fixed and the inner name
// comes from the zip's own name, so it fits maps named like the generated ones; a renamed copy
// keeps its old inner name and needs its text written by hand, as in namesArePlainText().
QString fonte(const QString& biomas, const QString& lei = {})
{
    const auto parte = [](const QString& zip) {
        return QStringLiteral(" (versão 2019) — arquivo %1 › %2").arg(zip, QFileInfo(zip).completeBaseName() + ".shp");
    };
    QString t = kFonte + parte(biomas);
    if (!lei.isEmpty())
        t += QStringLiteral("; IBGE — Área de Aplicação da Lei nº 11.428/2006") + parte(lei);
    return t + kSistema;
}

}  // namespace

// Qt Test runs the private slots: initTestCase() once, then init(), the test and cleanup() for
// each test or data row, a slot ending in _data supplying the rows of the slot it is named after.
// The maps are written once and shared, so a test that needs a changed or renamed map works on a
// copy. Coordinates hang on E0, N0: the two halves of the generated maps meet on the meridian
// through E0, with Cerrado to the west and Mata Atlântica to the east.
class TestBiomaDialog : public QObject {
    Q_OBJECT

    QTemporaryDir mapas_;
    // Replaced around each test by init() and cleanup(), unlike mapas_, which lasts for the whole
    // run.
    std::unique_ptr<Standin::SettingsFolder> settings_;
    std::unique_ptr<Standin::Host> host_;

    // An empty name must stay empty: filePath() with an empty name returns the folder itself,
    // which would then be stored as if it were a chosen map.
    QString mapa(const QString& nome) const { return nome.isEmpty() ? QString() : mapas_.filePath(nome); }

private slots:
    void initTestCase()
    {
        // The host application names itself; the window's settings follow those names.
        QCoreApplication::setOrganizationName("Zavrida");
        QCoreApplication::setApplicationName("Zavrida");
        QVERIFY(mapas_.isValid());
        const QPointF longe = grau(E0, N0) + QPointF(-8, -6.5);  // far south, in the Pampa
        QJsonArray caixaLonge{QJsonArray{QJsonArray{longe.x(), longe.y()}, QJsonArray{longe.x() + 1, longe.y()},
                                         QJsonArray{longe.x() + 1, longe.y() + 1}, QJsonArray{longe.x(), longe.y() + 1}}};
        // Each map isolates one situation: "meio" covers just the western half and leaves the rest
        // without biome, "dois" covers both halves, "longe" lies away from the property, and
        // "projetado" holds metres (EPSG 31983, UTM zone 23 south) where the reader wants degrees.
        // The two "lei" maps repeat the near and far cases for the law area.
        const QJsonArray lista{
            QJsonObject{{"arquivo", "meio_2019.zip"}, {"feicoes", QJsonArray{feicao("Cerrado", meiaCaixa(true))}}},
            QJsonObject{{"arquivo", "dois_2019.zip"},
                        {"feicoes", QJsonArray{feicao("Cerrado", meiaCaixa(true)),
                                               feicao("Mata Atlântica", meiaCaixa(false))}}},
            QJsonObject{{"arquivo", "longe_2019.zip"}, {"feicoes", QJsonArray{feicao("Pampa", caixaLonge)}}},
            QJsonObject{{"arquivo", "projetado_2019.zip"},
                        {"epsg", 31983},
                        {"feicoes", QJsonArray{feicao("Cerrado", QJsonArray{QJsonArray{
                                                                     QJsonArray{E0 - 5000, N0 - 5000},
                                                                     QJsonArray{E0 + 5000, N0 - 5000},
                                                                     QJsonArray{E0 + 5000, N0 + 5000},
                                                                     QJsonArray{E0 - 5000, N0 + 5000}}})}}},
            QJsonObject{{"arquivo", "lei_2019.zip"}, {"feicoes", QJsonArray{feicao("Lei", meiaCaixa(true))}}},
            QJsonObject{{"arquivo", "lei-longe_2019.zip"}, {"feicoes", QJsonArray{feicao("Lei", caixaLonge)}}},
        };
        // The writer returns an error text, empty on success; stopping here keeps later tests from
        // failing for want of a map.
        const QString erro = escreverMapas(mapas_.path(), lista);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        // A corrupt map (GDAL writes no such thing): the Cerrado's second part has a vertex
        // that is not a number.
        const auto anel = [](std::initializer_list<QPointF> cantos) { return QVector<QPointF>(cantos); };
        // The common corner of the fixture, in degrees: x is the meridian where the two biomes
        // meet.
        const QPointF c = grau(E0, N0);
        ShpFixture::Mapa danificado;
        // The part with the invalid vertex lies within the extent of the Cerrado's first part, so
        // once it is dropped the two halves still meet at c.x() and damagedInputSaid() can expect
        // the same shares as on the intact map.
        danificado.registros = {
            {"Cerrado",
             {anel({{c.x() - 0.05, c.y() - 0.05}, {c.x(), c.y() - 0.05}, {c.x(), c.y() + 0.05}, {c.x() - 0.05, c.y() + 0.05}}),
              anel({{c.x() - 0.01, c.y()}, {qQNaN(), c.y()}, {c.x() - 0.01, c.y() + 0.01}})}},
            {"Mata Atlântica",
             {anel({{c.x(), c.y() - 0.05}, {c.x() + 0.05, c.y() - 0.05}, {c.x() + 0.05, c.y() + 0.05}, {c.x(), c.y() + 0.05}})}}};
        // The extent is given by hand as 0.1 by 0.1 degrees around c, the union of the two valid
        // halves, so the invalid vertex plays no part in it.
        danificado.caixa = QRectF(c.x() - 0.05, c.y() - 0.05, 0.1, 0.1);
        QVERIFY(danificado.gravar(mapas_.filePath("danificado_2019")));
        // A file with a .zip name but plain text inside: it exists, so its path is accepted and
        // shown, and the failure comes when it is read.
        QFile ruim(mapas_.filePath("lei-ruim.zip"));
        QVERIFY(ruim.open(QIODevice::WriteOnly));
        ruim.write("isto não é um arquivo zip\n");
    }

    void init()
    {
        // New settings and a new host for each row: chooseAndRemoveFiles(), for one, checks that
        // no path is stored before the first choice, which a path left by an earlier test would
        // break.
        settings_ = std::make_unique<Standin::SettingsFolder>();
        host_ = std::make_unique<Standin::Host>();
    }

    void cleanup()
    {
        // Released in the reverse order of init(), so the settings folder is still there while the
        // host is taken down.
        host_.reset();
        settings_.reset();
    }

    // One row per state of the stored files and the perimeter. The last column stands for three
    // things that refresh() expects to agree: the apply button, the export button and the
    // "calculado" flag.
    void refresh_data()
    {
        QTest::addColumn<double>("lado");  // 0: no perimeter
        QTest::addColumn<double>("leste");  // x of the square's west side
        QTest::addColumn<QString>("biomas");
        QTest::addColumn<QString>("lei");
        QTest::addColumn<QString>("rotuloArquivo");
        QTest::addColumn<QString>("rotuloLei");
        QTest::addColumn<QString>("rotuloPerimetro");
        QTest::addColumn<QString>("info");  // a trailing "*" matches the start of the first line only
        QTest::addColumn<bool>("erro");
        QTest::addColumn<QStringList>("linhas");
        QTest::addColumn<bool>("aplicar");

        // The suffix belongs to the biome map's label alone; the law file's label shows the bare
        // name.
        const QString guardado = QStringLiteral("   (guardado para as próximas vezes)");
        // 100 m by 100 m is 10 000 m², that is 1,0000 ha.
        const QString quadrado = QStringLiteral("4 vértices · 1,0000 ha");
        const QString falta = QStringLiteral("Falta o arquivo do IBGE com o limite dos biomas.");
        const QStringList doisBiomas{"Cerrado | 0,7250 | 72,5 %", "Mata Atlântica | 0,2750 | 27,5 %"};
        // Puts 72.5 m of the 100 m square west of the meridian and 27.5 m east of it: 7250 m² of
        // Cerrado (0,7250 ha, 72,5 %) and 2750 m² of Mata Atlântica (0,2750 ha, 27,5 %). The
        // uneven split makes swapped biomes show up in the figures.
        const double oeste = E0 - 72.5;

        QTest::newRow("no file") << 100.0 << oeste << "" << "" << kSemArquivo << "não usado" << quadrado << falta
                                 << false << QStringList() << false;
        // Same texts as with no file at all, though the settings still hold both paths; refresh()
        // checks at its end that they were kept.
        QTest::newRow("stored paths that no longer exist")
            << 100.0 << oeste << "apagado.zip" << "apagada.zip" << kSemArquivo << "não usado" << quadrado << falta
            << false << QStringList() << false;
        // With a usable map but no perimeter the info label is empty: even the source line waits
        // for a result.
        QTest::newRow("no perimeter") << 0.0 << oeste << "dois_2019.zip" << "" << "dois_2019.zip" + guardado
                                      << "não usado" << kSemPerimetro << "" << false << QStringList() << false;
        QTest::newRow("a closed 100 m square across two biomes")
            << 100.0 << oeste << "dois_2019.zip" << "" << "dois_2019.zip" + guardado << "não usado" << quadrado
            << fonte("dois_2019.zip") << false << doisBiomas << true;
        // The square starts 50 m west of the meridian, so half of it has no biome in this map. The
        // rest gets a row of its own, and one biome found is enough to allow applying.
        QTest::newRow("the half-covered square")
            << 100.0 << E0 - 50 << "meio_2019.zip" << "" << "meio_2019.zip" + guardado << "não usado" << quadrado
            << fonte("meio_2019.zip") << false
            << QStringList{"Cerrado | 0,5000 | 50,0 %", "Sem bioma no arquivo | 0,5000 | 50,0 %"} << true;
        // A map that cannot be used is an error: the text takes the error colour and the table
        // stays empty, while the label still names the file so that the user sees which one to
        // replace.
        QTest::newRow("a reader error")
            << 100.0 << oeste << "projetado_2019.zip" << "" << "projetado_2019.zip" + guardado << "não usado"
            << quadrado
            << "Arquivo do IBGE: as coordenadas do arquivo não estão em graus (use o arquivo do IBGE em SIRGAS 2000 "
               "geográfico)"
            << true << QStringList() << false;
        // The map was read without error, so the text is not in the error colour and the table
        // accounts for the whole area as without biome, but there is nothing to apply or export.
        QTest::newRow("no biome near")
            << 100.0 << oeste << "longe_2019.zip" << "" << "longe_2019.zip" + guardado << "não usado" << quadrado
            << "Nenhum bioma do arquivo cobre o imóvel — confira o fuso do desenho e se o arquivo é o do IBGE.\n" +
                   fonte("longe_2019.zip")
            << false << QStringList{"Sem bioma no arquivo | 1,0000 | 100,0 %"} << false;
        // A failing law file does not take the biome result with it: the table and the buttons
        // stay as without it, and the source line names the biome map alone.
        QTest::newRow("a law file that is unusable")
            << 100.0 << oeste << "dois_2019.zip" << "lei-ruim.zip" << "dois_2019.zip" + guardado << "lei-ruim.zip"
            << quadrado << "Lei 11.428: *" << false << doisBiomas << true;
        // A law map that was read but lies elsewhere gives an explicit 0,0000 ha, which sets it
        // apart from a law file that is not used or could not be read.
        QTest::newRow("a usable law file with nothing near")
            << 100.0 << oeste << "dois_2019.zip" << "lei-longe_2019.zip" << "dois_2019.zip" + guardado
            << "lei-longe_2019.zip" << quadrado
            << "Dentro da Área de Aplicação da Lei nº 11.428/2006: 0,0000 ha (0,0%)\n" +
                   fonte("dois_2019.zip", "lei-longe_2019.zip")
            << false << doisBiomas << true;
        // The law map has the same western half as the Cerrado, so the share inside it equals the
        // Cerrado's 0,7250 ha.
        QTest::newRow("a law area over part of the square")
            << 100.0 << oeste << "dois_2019.zip" << "lei_2019.zip" << "dois_2019.zip" + guardado << "lei_2019.zip"
            << quadrado
            << "Dentro da Área de Aplicação da Lei nº 11.428/2006: 0,7250 ha (72,5%)\n" +
                   fonte("dois_2019.zip", "lei_2019.zip")
            << false << doisBiomas << true;
    }

    // Opens the window on one row's state and compares what it shows with the row: labels, info
    // text and colour, table, buttons, and last the settings, which must be as they were.
    void refresh()
    {
        QFETCH(double, lado);
        QFETCH(double, leste);
        QFETCH(QString, biomas);
        QFETCH(QString, lei);
        QFETCH(QString, rotuloArquivo);
        QFETCH(QString, rotuloLei);
        QFETCH(QString, rotuloPerimetro);
        QFETCH(QString, info);
        QFETCH(bool, erro);
        QFETCH(QStringList, linhas);
        QFETCH(bool, aplicar);

        host_->openDrawing(desenho(leste, N0, lado));
        // The paths go into the settings before the window is opened, since it is the opening
        // itself that has to pick them up.
        guardarArquivos(mapa(biomas), mapa(lei));
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        QCOMPARE(d->objectName(), QStringLiteral("verdantiBiomaDialog"));
        // The window deletes itself when closed, so the tests hold a plain pointer and do not
        // delete it.
        QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!d->isModal());
        // An export handler is connected, as its own file does: the menu button follows the result.
        d->setExportar([](int) {});

        const QVector<QLabel*> rotulos = rotulosDeLinha(d);
        QCOMPARE(rotulos.size(), 3);
        QCOMPARE(rotulos[0]->text(), rotuloArquivo);
        QCOMPARE(rotulos[1]->text(), rotuloLei);
        QCOMPARE(rotulos[2]->text(), rotuloPerimetro);
        const QString mostrado = d->info()->text();
        // For a row ending in "*" the reason after the prefix is left open, but there must be one:
        // "Lei 11.428: *" has 13 characters, so the first line must be longer than 13, that is the
        // 12 of the prefix and at least two more. The second line must still be the source.
        if (info.endsWith('*')) {
            const QStringList partes = mostrado.split('\n');
            QVERIFY2(partes.first().startsWith(info.chopped(1)) && partes.first().size() > info.size(),
                     qPrintable(mostrado));
            QCOMPARE(partes.value(1), fonte(biomas));
        } else {
            QCOMPARE(mostrado, info);
        }
        // The error state is recognised by the theme's error colour in the style sheet, so a
        // change of the theme needs no change here.
        QCOMPARE(d->info()->styleSheet().contains(PluginTema::erro()), erro);
        QCOMPARE(linhasDaTabela(d), linhas);
        QCOMPARE(d->findChild<QPushButton*>("biomaAplicar")->isEnabled(), aplicar);
        QCOMPARE(d->findChild<QToolButton*>("biomaExportar")->isEnabled(), aplicar);
        QCOMPARE(d->estado()->calculado, aplicar);

        // Enter should lead to the next useful step: downloading while there is no biome map,
        // applying once there is one. The default follows the file alone, so the apply button is
        // the default even in rows where it is disabled.
        const bool semArquivo = rotuloArquivo == kSemArquivo;
        QCOMPARE(d->findChild<QPushButton*>("biomaBaixarIbge")->isDefault(), semArquivo);
        QCOMPARE(d->findChild<QPushButton*>("biomaAplicar")->isDefault(), !semArquivo);
        QPushButton* remover = nullptr;
        // The button that drops the law file is looked up by its caption, so changing the caption
        // in the window means changing it here too.
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Remover"))
                remover = b;
        QVERIFY(remover);
        // isVisibleTo() asks about the button relative to the window, whatever the window's own
        // state. An unreadable law file keeps the button, giving a way to drop it; a stored path
        // whose file is gone shows as "não usado" and hides it.
        QCOMPARE(remover->isVisibleTo(d), rotuloLei != QStringLiteral("não usado"));
        // Opening the window changes no stored path, not even one whose file is gone.
        QCOMPARE(QSettings().value("Verdanti/biomaArquivo").toString(), mapa(biomas));
        QCOMPARE(QSettings().value("Verdanti/biomaLeiArquivo").toString(), mapa(lei));
        // Errors and absent files are told inside the window; opening it raises no message box or
        // question in these rows.
        QVERIFY(host_->prompts().isEmpty());
    }

    // The row labels and the info label show names as they are: a map named like markup
    // stays text.
    void namesArePlainText()
    {
        const QString nome = mapas_.filePath("<b>mapa<i> 2019.zip");
        QVERIFY(QFile::copy(mapa("dois_2019.zip"), nome));
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        // The same copy serves as biome and law map, so the odd name reaches both file labels and
        // the source line.
        guardarArquivos(nome, nome);
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        QVector<QLabel*> rotulos = rotulosDeLinha(d);
        rotulos << d->info();
        // QLabel's default format guesses from the content and would render such a name as rich
        // text, hiding the tags; plain text has to be set explicitly.
        for (QLabel* l : rotulos)
            QCOMPARE(l->textFormat(), Qt::PlainText);
        QVERIFY(rotulosDeLinha(d)[0]->text().startsWith("<b>mapa<i> 2019.zip"));
        // The inner name stays "dois_2019.shp" although the zip was renamed: it comes from the
        // archive, not from the file's name.
        QVERIFY(d->info()->text().contains("arquivo <b>mapa<i> 2019.zip › dois_2019.shp"));
        QFile::remove(nome);
    }

    // Without a block the option stays in view but is unchecked and disabled, and its caption
    // gives the reason.
    void identificationBlock_data()
    {
        QTest::addColumn<bool>("bloco");
        QTest::addColumn<QString>("texto");
        QTest::newRow("with a block") << true << "Gravar no Bloco de Identificação (campo Bioma)";
        QTest::newRow("without a block") << false << "Gravar no Bloco de Identificação — não há Bloco no desenho";
    }

    void identificationBlock()
    {
        QFETCH(bool, bloco);
        QFETCH(QString, texto);
        host_->openDrawing(desenho(E0, N0, 100, bloco));
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        auto* box = d->findChild<QCheckBox*>("biomaBloco");
        QCOMPARE(box->text(), texto);
        QCOMPARE(box->isChecked(), bloco);
        QCOMPARE(box->isEnabled(), bloco);
        QVERIFY(d->findChild<QCheckBox*>("biomaInserir")->isChecked());
        // The host is asked for the block just once per opening.
        QCOMPARE(host_->log().count("identificationBlock"), 1);
    }

    // The zone is needed before the window can open: it comes from the drawing or, when that has
    // 0, from a question to the user. A reply of 0 is a cancelled question, hence -1 for rows
    // where none is expected.
    void noDrawingOrZone_data()
    {
        QTest::addColumn<bool>("aberto");
        QTest::addColumn<int>("fusoDoDesenho");
        QTest::addColumn<int>("resposta");  // -1: no question expected
        QTest::addColumn<bool>("janela");
        QTest::newRow("no drawing") << false << 0 << -1 << false;
        QTest::newRow("zone asked and cancelled") << true << 0 << 0 << false;
        QTest::newRow("zone asked and given") << true << 0 << 23 << true;
        QTest::newRow("zone of the drawing") << true << 23 << -1 << true;
    }

    void noDrawingOrZone()
    {
        QFETCH(bool, aberto);
        QFETCH(int, fusoDoDesenho);
        QFETCH(int, resposta);
        QFETCH(bool, janela);
        if (aberto)
            host_->openDrawing(desenho(E0, N0, 100))->setUtmZone(fusoDoDesenho);
        // The reply is queued before the window is opened, because the question is asked while
        // abrir() runs.
        if (resposta >= 0)
            host_->answerUtmZone(resposta);
        BiomaDialog* d = abrir(*host_);
        // A null result is the expected outcome when there is no drawing or the question was
        // cancelled.
        QCOMPARE(d != nullptr, janela);
        if (!aberto) {
            QCOMPARE(host_->prompts().size(), 1);
            QCOMPARE(host_->prompts()[0].kind, QStringLiteral("messageBox"));
            QVERIFY(host_->prompts()[0].parentWasNull);
            QCOMPARE(host_->prompts()[0].title, QStringLiteral("Bioma do Imóvel"));
            QCOMPARE(host_->prompts()[0].text, QStringLiteral("Abra ou crie um desenho primeiro."));
        } else if (resposta >= 0) {
            QCOMPARE(host_->prompts().size(), 1);
            QCOMPARE(host_->prompts()[0].kind, QStringLiteral("askUtmZone"));
            QCOMPARE(host_->prompts()[0].text, QStringLiteral("Fuso UTM do desenho:"));
            // The suggestion is 22 while the row that answers gives 23, so the check of "fuso"
            // below shows that the answer was used and not the suggestion.
            QCOMPARE(host_->prompts()[0].suggestion, QStringLiteral("22"));
        } else {
            QVERIFY(host_->prompts().isEmpty());
        }
        if (d)
            QCOMPARE(d->estado()->fuso, 23);
    }

    // Choosing the perimeter by layer name. The accepted names here begin with the word, with or
    // without accent, in either case and with more text after it; among several, the greatest area
    // wins.
    void automaticPerimeter_data()
    {
        QTest::addColumn<QStringList>("camadas");
        QTest::addColumn<QVector<double>>("lados");  // squares at E0 + 1000 i; 0: a two-vertex line
        QTest::addColumn<int>("escolhido");  // -1: none
        QTest::newRow("the greater of two perimeter layers")
            << QStringList{"Perímetro", "PERIMETRO 2"} << QVector<double>{50, 80} << 1;
        // Both squares have 3600 m², so the area cannot decide and the result must still be
        // predictable.
        QTest::newRow("equal areas: the lower index") << QStringList{"perimetro_imovel", "Perímetro"}
                                                      << QVector<double>{60, 60} << 0;
        // The 90 m square is the greater one but its layer's name does not begin with the word, so
        // the 30 m square on "Perimetro" is chosen.
        QTest::newRow("a layer that only mentions the perimeter")
            << QStringList{"Limite do perímetro", "Perimetro"} << QVector<double>{90, 30} << 1;
        QTest::newRow("a two-vertex object never wins") << QStringList{"Perimetro"} << QVector<double>{0} << -1;
        QTest::newRow("no perimeter layer") << QStringList{"Reserva Legal"} << QVector<double>{50} << -1;
    }

    // Calls the selection directly on a built drawing, without a window or the host.
    void automaticPerimeter()
    {
        QFETCH(QStringList, camadas);
        QFETCH(QVector<double>, lados);
        QFETCH(int, escolhido);
        Standin::DrawingBuilder b;
        b.zone(kFuso);
        QVector<QVector<QPointF>> esperados;
        for (int i = 0; i < camadas.size(); ++i) {
            // Steps of 1000 m keep the squares apart, so the returned coordinates tell which
            // object was chosen.
            const double e = E0 + 1000 * i, s = lados[i];
            if (s > 0)
                b.rect(camadas[i], e, N0, s, s);
            else
                b.line(camadas[i], {{e, N0}, {e + 10, N0}});
            // The expected corners run from the south-west one anticlockwise, without repeating
            // the first. An entry is added for two-vertex lines as well, so that the index stays
            // that of the layer.
            esperados << QVector<QPointF>{{e, N0}, {e + s, N0}, {e + s, N0 + s}, {e, N0 + s}};
        }
        const auto d = b.build();
        const QVector<QPointF> p = Bioma::perimetroAutomatico(d.get());
        QCOMPARE(p, escolhido < 0 ? QVector<QPointF>() : esperados[escolhido]);
    }

    // A perimeter with a vertex no drawing in metres holds, and a map with a damaged part:
    // both are dropped, the figures are those of what remains, and the window says so.
    void damagedInputSaid()
    {
        // Side 0 gives a drawing without a perimeter of its own, so the damaged polyline added
        // next is the one the window finds.
        Standin::Desenho* z = host_->openDrawing(desenho(E0 - 72.5, N0, 0));
        // Without the vertex at 1e12 the rest is the closed 100 m square from E0 - 72.5 to E0 +
        // 27.5, which is why the table below shows the usual 72,5 % and 27,5 %. Kept, that vertex
        // would swamp the area.
        z->putEntity("Perimetro", {{E0 - 72.5, N0}, {E0 + 27.5, N0}, {E0 + 27.5, 1e12}, {E0 + 27.5, N0 + 100},
                                   {E0 - 72.5, N0 + 100}, {E0 - 72.5, N0}});
        guardarArquivos(mapa("danificado_2019.shp"), {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        const QString info = d->info()->text();
        QCOMPARE(linhasDaTabela(d), (QStringList{"Cerrado | 0,7250 | 72,5 %", "Mata Atlântica | 0,2750 | 27,5 %"}));
        QVERIFY2(info.contains(verdantiAvisoDanificados(1)), qPrintable(info));
        QVERIFY2(info.contains("O arquivo do IBGE está danificado: 1 parte(s) com coordenadas inválidas ignorada(s)."),
                 qPrintable(info));
    }

    // A damaged map chosen in the open window adds its warning's lines: the window grows to
    // them instead of squashing the table and the texts.
    void damagedMapChosenFits()
    {
        // The window opens with an intact map, so its first size has no room reserved for the
        // warning that the second map brings.
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(mapa("dois_2019.zip"), {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d && d->isVisible());
        host_->answerOpenFile(mapa("danificado_2019.shp"));
        d->findChild<QPushButton*>("biomaTrocarArquivo")->click();
        QVERIFY(d->info()->text().contains("danificado"));
        // heightForWidth() gives the height the layout needs for its wrapped texts at the present
        // width, so the check does not depend on fonts or on a fixed number of pixels.
        QVERIFY2(d->height() >= d->heightForWidth(d->width()),
                 qPrintable(QStringLiteral("%1 px tall, needs %2").arg(d->height()).arg(d->heightForWidth(d->width()))));
    }

    // Damaged records and tables: what they held is left out, its area counts as without biome,
    // and the window says the map is damaged, as for parts with invalid coordinates.
    void damagedRecordsSaid_data()
    {
        QTest::addColumn<QString>("dano");  // how the bytes are damaged
        QTest::addColumn<QString>("aviso");
        QTest::addColumn<QStringList>("linhas");
        const QString um = QStringLiteral("1 registro(s) incompleto(s) ou ilegível(is) ignorado(s)");
        const QStringList semMata{"Cerrado | 0,7250 | 72,5 %", "Sem bioma no arquivo | 0,2750 | 27,5 %"};
        const QStringList semCerrado{"Mata Atlântica | 0,2750 | 27,5 %", "Sem bioma no arquivo | 0,7250 | 72,5 %"};
        QTest::newRow("the file cut in its last record") << "cortado" << um << semMata;
        QTest::newRow("the file cut at a record's end") << "sem-ultimo" << um << semMata;
        QTest::newRow("an over-long record") << "longo" << um << semMata;
        QTest::newRow("counts beyond the record") << "contagem" << um << semMata;
        QTest::newRow("a part index out of range") << "indice-fora" << um << semCerrado;
        QTest::newRow("a part index out of order") << "indice-repetido" << um << semCerrado;
        QTest::newRow("a table cut short") << "tabela-curta" << um << semMata;
        QTest::newRow("a table header that does not add up")
            << "cabecalho" << QStringLiteral("2 registro(s) incompleto(s) ou ilegível(is) ignorado(s)")
            << QStringList{"Sem bioma no arquivo | 1,0000 | 100,0 %"};
    }

    // Damages the bytes of an intact two-biome map, writes them as a loose .shp and .dbf pair and
    // opens the window on it. The offsets follow the shapefile layout: a 100-byte file header,
    // then for each record 8 bytes of big-endian header (number, length) and little-endian
    // content.
    void damagedRecordsSaid()
    {
        QFETCH(QString, dano);
        QFETCH(QString, aviso);
        QFETCH(QStringList, linhas);
        const ShpFixture::Mapa m = doisBiomasShp();
        QByteArray shp = m.shp(), dbf = m.dbf();
        // Byte offset of the second record's header, counting records from 0.
        const qsizetype segundo = inicioDoRegistro(m, 1);
        if (dano == "cortado") {
            // A vertex takes 16 bytes, so cutting 20 removes the last one and part of the one
            // before it, leaving the record shorter than its stated length.
            shp.chop(20);
        } else if (dano == "sem-ultimo") {
            // What remains ends neatly after a whole record; the table, left untouched, still has
            // a row for the lost one.
            shp.truncate(segundo);
        } else if (dano == "longo") {
            // Bytes 104 to 107 hold the first record's length in 16-bit words. Adding 16 makes it
            // 32 bytes too long and puts the next header in the wrong place: the Cerrado can still
            // be read, the record after it is lost.
            qToBigEndian(qFromBigEndian<qint32>(shp.constData() + 104) + 16, shp.data() + 104);
        } else if (dano == "contagem") {
            // The number of points sits 40 bytes into the content, after the 8 of the record
            // header. One more point asks for 16 bytes that the record does not have.
            qToLittleEndian(qFromLittleEndian<qint32>(shp.constData() + segundo + 8 + 40) + 1, shp.data() + segundo + 8 + 40);
        } else if (dano == "indice-fora") {
            // The list of part starts begins 44 bytes into the content; 4 further is the start of
            // the second part, now far beyond the record's points. The whole Cerrado record is
            // given up, not just that part.
            qToLittleEndian(qint32(1000000), shp.data() + 100 + 8 + 44 + 4);
        } else if (dano == "indice-repetido") {
            // The first part starts at point 0, so a second start of 0 repeats it, while the
            // starts have to increase.
            qToLittleEndian(qint32(0), shp.data() + 100 + 8 + 44 + 4);
        } else if (dano == "tabela-curta") {
            dbf.chop(62);  // the last row and the end mark
        } else if (dano == "cabecalho") {
            // Bytes 8 and 9 of a .dbf give its header's length. With 40000 the rows would begin
            // past the end of this small table, so neither record has a name and both are counted
            // as ignored.
            qToLittleEndian(quint16(40000), dbf.data() + 8);
        }
        QTemporaryDir dir;
        QFile a(dir.filePath("biomas_2019.shp")), b(dir.filePath("biomas_2019.dbf"));
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write(shp) == shp.size());
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write(dbf) == dbf.size());
        // Closing flushes the buffered bytes; the window opens the files by path and must find
        // them complete.
        a.close();
        b.close();
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(dir.filePath("biomas_2019.shp"), {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        QCOMPARE(linhasDaTabela(d), linhas);
        const QString info = d->info()->text();
        QVERIFY2(info.contains(QStringLiteral("⚠ O arquivo do IBGE está danificado: %1.").arg(aviso)), qPrintable(info));
        // A single row means that the whole property is without biome, which leaves nothing to
        // apply; the other rows still have one biome.
        QCOMPARE(d->findChild<QPushButton*>("biomaAplicar")->isEnabled(), linhas.size() > 1);
    }

    // A perimeter traced as a figure of eight: the property is what it encloses, lobe by lobe,
    // as the biomes are cut from it, and the shares add up to the whole.
    void figureEightPerimeter()
    {
        Standin::Desenho* z = host_->openDrawing(desenho(E0, N0, 0));
        // Lobes of 5000 m² west of the meridian and 1250 m² east of it, crossing on it.
        z->putEntity("Perimetro", {{E0 - 100, N0}, {E0 - 100, N0 + 100}, {E0 + 50, N0 + 25}, {E0 + 50, N0 + 75}});
        guardarArquivos(mapa("dois_2019.zip"), {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        // The lobes add up: 5000 + 1250 = 6250 m², or 0,6250 ha. The plain signed formula would
        // subtract one from the other, since they turn in opposite directions, and give 0,3750 ha.
        QCOMPARE(rotulosDeLinha(d)[2]->text(), QStringLiteral("4 vértices · 0,6250 ha"));
        QCOMPARE(linhasDaTabela(d), (QStringList{"Cerrado | 0,5000 | 80,0 %", "Mata Atlântica | 0,1250 | 20,0 %"}));
        // The label is rounded to four decimals; this compares the computed area itself.
        QVERIFY(qAbs(d->estado()->resultado.areaImovel - 0.625) < 1e-9);
    }

    // Every number of the table stands right-aligned, the area without biome's too.
    void numbersAlignedRight()
    {
        // Half of this square lies outside the map, which brings up the row without biome next to
        // a normal one.
        host_->openDrawing(desenho(E0 - 50, N0, 100));
        guardarArquivos(mapa("meio_2019.zip"), {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        auto* t = d->findChild<QTableWidget*>("biomaTabela");
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("Sem bioma no arquivo"));
        // Column 0 holds the name; the area and the share are in columns 1 and 2.
        for (int r = 0; r < 2; ++r)
            for (int c = 1; c < 3; ++c)
                QCOMPARE(t->item(r, c)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    }

    // Takes one open window through a cancelled choice, a biome map, a law map and the law map's
    // removal, checking label, settings and state as it goes.
    void chooseAndRemoveFiles()
    {
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        // Cancelled: nothing changes and nothing is read.
        host_->answerOpenFile(QString());
        d->findChild<QPushButton*>("biomaTrocarArquivo")->click();
        QCOMPARE(rotulosDeLinha(d)[0]->text(), kSemArquivo);
        // The key itself must be absent: a cancelled choice may not store an empty path either.
        QVERIFY(!QSettings().contains("Verdanti/biomaArquivo"));
        QCOMPARE(host_->prompts().last().title,
                 QStringLiteral("Arquivo do IBGE — Limite dos Biomas 1:250.000 (.zip ou .shp)"));
        QCOMPARE(host_->prompts().last().text, QStringLiteral("Limite dos Biomas (*.zip *.shp)"));
        // The file dialog belongs to this window, not to the host's main window.
        QCOMPARE(host_->prompts().last().parent.data(), static_cast<QWidget*>(d));

        // The answer has to be queued before the click, which opens the file dialog and handles
        // its result before returning.
        host_->answerOpenFile(mapa("dois_2019.zip"));
        d->findChild<QPushButton*>("biomaTrocarArquivo")->click();
        QCOMPARE(QSettings().value("Verdanti/biomaArquivo").toString(), mapa("dois_2019.zip"));
        QCOMPARE(linhasDaTabela(d).size(), 2);

        host_->answerOpenFile(mapa("lei_2019.zip"));
        d->findChild<QPushButton*>("biomaEscolherLei")->click();
        QCOMPARE(host_->prompts().last().title,
                 QStringLiteral("IBGE — Área de Aplicação da Lei nº 11.428/2006 (.zip ou .shp)"));
        QCOMPARE(host_->prompts().last().text, QStringLiteral("Área de aplicação da Lei 11.428 (*.zip *.shp)"));
        QCOMPARE(QSettings().value("Verdanti/biomaLeiArquivo").toString(), mapa("lei_2019.zip"));
        QCOMPARE(rotulosDeLinha(d)[1]->text(), QStringLiteral("lei_2019.zip"));
        QVERIFY(d->estado()->resultado.temLei);

        QPushButton* remover = nullptr;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Remover"))
                remover = b;
        QVERIFY(remover && remover->isVisibleTo(d));
        remover->click();
        // Removing deletes the key instead of storing an empty path, and leaves the biome map's
        // setting out of it.
        QVERIFY(!QSettings().contains("Verdanti/biomaLeiArquivo"));
        QCOMPARE(rotulosDeLinha(d)[1]->text(), QStringLiteral("não usado"));
        QVERIFY(!remover->isVisibleTo(d));
        QVERIFY(!d->estado()->resultado.temLei);
        QVERIFY(d->estado()->arquivoLei.isEmpty());
        // An answer left over would mean that a click did not open its dialog.
        QVERIFY(host_->unusedAnswers().isEmpty());
    }

    // A map replaced under the same path is read again: the kept bytes serve only an unchanged file.
    void changedFileIsReadAgain()
    {
        const QString caminho = mapas_.filePath("trocado_2019.zip");
        // QFile::copy() does not overwrite an existing file and would fail on a leftover copy.
        QFile::remove(caminho);
        QVERIFY(QFile::copy(mapa("dois_2019.zip"), caminho));
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(caminho, {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        QCOMPARE(linhasDaTabela(d).size(), 2);
        // A refresh with the file unchanged gives the same table.
        d->atualizar();
        QCOMPARE(linhasDaTabela(d).size(), 2);

        QVERIFY(QFile::remove(caminho));
        QVERIFY(QFile::copy(mapa("meio_2019.zip"), caminho));
        d->atualizar();
        // The new map has the western half alone, so the 27,5 % that were Mata Atlântica are now
        // without biome. The old bytes would still show two biomes.
        QCOMPARE(linhasDaTabela(d), (QStringList{"Cerrado | 0,7250 | 72,5 %", "Sem bioma no arquivo | 0,2750 | 27,5 %"}));
    }

    // Three picks in one window: cancelled, completed on an object of the drawing, and completed
    // with too few vertices. The window is hidden while the host waits for the click and returns
    // with either outcome.
    void pickPerimeter()
    {
        Standin::Desenho* z = host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        // A right triangle with legs of 40 m, closed by repeating its first vertex: 40 × 40 / 2 =
        // 800 m², or 0,0800 ha. It lies inside the perimeter and wholly west of the meridian,
        // hence 100 % Cerrado.
        z->putEntity("Reserva Legal", {{E0 - 50, N0 + 10}, {E0 - 10, N0 + 10}, {E0 - 10, N0 + 50}, {E0 - 50, N0 + 10}});
        guardarArquivos(mapa("dois_2019.zip"), {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);
        QVERIFY(d->isVisible());

        // Esc: the window comes back as it was.
        d->findChild<QPushButton*>("biomaEscolherPerimetro")->click();
        QVERIFY(!d->isVisible());
        QCOMPARE(host_->statusMessages().last(),
                 QStringLiteral("Bioma do Imóvel — clique DENTRO do perímetro do imóvel (Esc cancela)"));
        QVERIFY(z->cancelPickClosedPolyline());
        QVERIFY(d->isVisible());
        QCOMPARE(rotulosDeLinha(d)[2]->text(), QStringLiteral("4 vértices · 1,0000 ha"));

        // A triangle of the drawing picked: its closing vertex dropped.
        d->findChild<QPushButton*>("biomaEscolherPerimetro")->click();
        // The point is inside both the triangle and the 1 ha square around it; the expected result
        // is the triangle.
        QVERIFY(z->completePickClosedPolylineAt({E0 - 20, N0 + 15}));
        QVERIFY(d->isVisible());
        QCOMPARE(d->estado()->perimetro.size(), 3);
        QCOMPARE(rotulosDeLinha(d)[2]->text(), QStringLiteral("3 vértices · 0,0800 ha"));
        QCOMPARE(linhasDaTabela(d), QStringList{"Cerrado | 0,0800 | 100,0 %"});

        // Two vertices are kept as given and read as no perimeter.
        d->findChild<QPushButton*>("biomaEscolherPerimetro")->click();
        // Hands over the vertices directly, as a click in the drawing has no such object to give.
        QVERIFY(z->completePickClosedPolyline({{E0, N0}, {E0 + 5, N0}}));
        QCOMPARE(d->estado()->perimetro.size(), 2);
        QCOMPARE(rotulosDeLinha(d)[2]->text(), kSemPerimetro);
        QVERIFY(!d->findChild<QPushButton*>("biomaAplicar")->isEnabled());
    }

    // The host calls a pending pick back after the window was closed: nothing happens.
    void pickAfterTheWindowClosed()
    {
        Standin::Desenho* z = host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(mapa("dois_2019.zip"), {});
        // A QPointer becomes null when the window is deleted, which is how the test sees that it
        // is really gone.
        QPointer<BiomaDialog> d = abrir(*host_);
        QVERIFY(d);
        d->findChild<QPushButton*>("biomaEscolherPerimetro")->click();
        // Closing schedules the deletion; the window is gone once assentar() has run, while the
        // host still holds the pending pick.
        d->close();
        assentar();
        QVERIFY(!d);
        const int antes = host_->log().calls().size();
        // The host accepts the point and runs the callback with no window left. The unchanged
        // number of logged calls shows that the callback did not go on to use the host.
        QVERIFY(z->completePickClosedPolylineAt({E0, N0 + 50}));
        QCOMPARE(host_->log().calls().size(), antes);
    }

    // Another drawing became active while the window was open: the window says so and
    // reaches no drawing; back on its own drawing it works again.
    void anotherDrawingActive()
    {
        Standin::Desenho* a = host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        a->putEntity("Reserva Legal", {{E0 - 50, N0 + 10}, {E0 - 10, N0 + 10}, {E0 - 10, N0 + 50}, {E0 - 50, N0 + 10}});
        guardarArquivos(mapa("dois_2019.zip"), {});
        BiomaDialog* d = abrir(*host_);
        QVERIFY(d);

        d->findChild<QPushButton*>("biomaEscolherPerimetro")->click();
        // The second drawing becomes active while the pick on the first is still pending.
        Standin::Desenho* b = host_->openAnotherDrawing(desenho(E0, N0, 300));
        QVERIFY(a->completePickClosedPolylineAt({E0 - 20, N0 + 15}));
        QVERIFY(d->isVisible());
        QCOMPARE(d->info()->text(), BiomaDialog::textoDesenhoIndisponivel());
        // The picked triangle would have 3 vertices; 4 shows that the pick was discarded and the
        // earlier perimeter kept.
        QCOMPARE(d->estado()->perimetro.size(), 4);

        const int antes = host_->log().calls().size();
        d->findChild<QPushButton*>("biomaEscolherPerimetro")->click();
        QVERIFY(d->isVisible());
        QVERIFY(!a->pickClosedPolylinePending() && !b->pickClosedPolylinePending());
        // One new call is allowed: asking which drawing is active. The window finds that it is not
        // its own and stops before hiding itself or starting a pick.
        QCOMPARE(host_->log().ops(), host_->log().ops().mid(0, antes) + QStringList{"activeDrawing"});

        // The same open window works again once its drawing is active; the refusal is not
        // remembered.
        QVERIFY(host_->activateDrawing(a));
        d->findChild<QPushButton*>("biomaEscolherPerimetro")->click();
        QVERIFY(a->pickClosedPolylinePending());
        QVERIFY(a->completePickClosedPolylineAt({E0 - 20, N0 + 15}));
        QCOMPARE(d->estado()->perimetro.size(), 3);
    }
};

// Widgets need a QApplication, which this macro creates. The .moc include has to stay below the
// class, as the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestBiomaDialog)
#include "tst_biomadialog.moc"
